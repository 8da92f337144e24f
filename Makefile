# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: deps build run test docs clean bench-experiment

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

# Runs the default scenario (seed 1), then prints the summary of its result files and draws
# its dashboard; the status is the run's (or 1 when the summary or the plot fails).
run: build
	@status=0; \
	echo "$(BUILD)/tarvo_sfc params/baseline.json -r baseline -s 1"; \
	$(BUILD)/tarvo_sfc params/baseline.json -r baseline -s 1 || status=$$?; \
	echo; \
	python3 scripts/summarize baseline 1 --params params/baseline.json || exit 1; \
	scripts/tarvo-plot . --run baseline --seed 1 -o output/plots/baseline_1 --quiet || exit 1; \
	echo "  dashboard:  output/plots/baseline_1/dashboard.png (one image per panel beside it)"; \
	exit $$status

# The generated pages: docs/columns.md from docs/columns.json, and the README's picture from
# the default run.
docs: run
	scripts/columns-md
	cp output/plots/baseline_1/dashboard.png docs/dashboard.png

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench-experiment: build
	python3 bench/experiment_throughput.py

clean:
	rm -rf $(BUILD)
