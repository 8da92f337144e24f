# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: deps build run test clean bench bench-experiment

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

# Runs the default scenario (seed 1), then prints the summary of its result files; the
# status is the run's (or the summary's, when the summary cannot read the files).
run: build
	@status=0; \
	echo "$(BUILD)/tarvo_sfc params/baseline.json -r baseline -s 1"; \
	$(BUILD)/tarvo_sfc params/baseline.json -r baseline -s 1 || status=$$?; \
	echo; \
	python3 scripts/summarize baseline 1 --params params/baseline.json || exit 1; \
	exit $$status

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The machine stores side by side on the default scenario, and the ten times larger economy.
bench: build
	python3 bench/stores.py --build $(BUILD)

bench-experiment: build
	python3 bench/experiment_throughput.py

clean:
	rm -rf $(BUILD)
