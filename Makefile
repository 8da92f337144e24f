# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: deps build run test docs clean

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/tarvo_sfc params/baseline.json -r baseline -s 1
	@echo "Results are in output/ (output/ymc_baseline_1.txt; errors in output/errors/Errors_baseline_1.txt)"
	@scripts/tarvo-plot . --run baseline --seed 1 -o output/plots/baseline_1 > /dev/null
	@echo "Dashboard of the run: output/plots/baseline_1/dashboard.png (one image per panel beside it)"

# The generated pages: docs/columns.md from docs/columns.json, and the README's picture from
# the default run.
docs: run
	scripts/columns-md
	cp output/plots/baseline_1/dashboard.png docs/dashboard.png

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
