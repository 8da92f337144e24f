# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: deps build run test clean bench-experiment

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/tarvo_sfc params/baseline.json -r baseline -s 1
	@echo "Results are in output/ (output/ymc_baseline_1.txt; errors in output/errors/Errors_baseline_1.txt)"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench-experiment: build
	python3 bench/experiment_throughput.py

clean:
	rm -rf $(BUILD)
