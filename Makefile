# The two commands of the README, `make run` and `make test`, and the hardening runs:
#   make sanitize            the tests and a short baseline run under AddressSanitizer + UBSan
#   make fuzz FUZZ_TIME=600  the parameter-file fuzzer for that many seconds (default 60)
#   make ci                  what .ci/run does: test, sanitize and a short fuzz run
BUILD ?= build
SAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_TIME ?= 60
SAN_PERIODS ?= 250
# -O1 with line tables: fast enough to run, far cheaper to build than -O2 -g
SAN_FLAGS ?= -O1 -g1

# Any sanitizer report ends the process with an error, so a test or run that meets one fails.
SAN_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1 \
          UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$(CURDIR)/fuzz/ubsan.supp

.PHONY: deps build run test docs sanitize fuzz ci clean bench bench-experiment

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
	@scripts/install-deps test
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The machine stores side by side on the default scenario, and the ten times larger economy.
bench: build
	python3 bench/stores.py --build $(BUILD)

sanitize: deps
	@scripts/install-deps test
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$(SAN_FLAGS)" \
	  -DTARVO_SANITIZE=ON -DTARVO_BUILD_TWIN=OFF
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && $(SAN_ENV) ctest --output-on-failure -j $(JOBS)
	python3 -c "import json,sys; d=json.load(open('params/baseline.json')); \
	  d['params'][0]['T']=$(SAN_PERIODS); json.dump(d,open('$(SAN_BUILD)/baseline_short.json','w'))"
	rm -rf $(SAN_BUILD)/run && mkdir -p $(SAN_BUILD)/run
	cd $(SAN_BUILD)/run && $(SAN_ENV) ../tarvo_sfc ../baseline_short.json -r baseline -s 1 -f 1
	@test ! -s $(SAN_BUILD)/run/output/errors/Errors_baseline_1.txt || \
	  { echo "sanitize: the baseline run reported:"; cat $(SAN_BUILD)/run/output/errors/Errors_baseline_1.txt; exit 1; }
	@echo "sanitize: tests and $(SAN_PERIODS) baseline periods clean"

fuzz:
	@scripts/install-deps fuzz
	CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_FUZZ=ON \
	  -DBUILD_TESTING=OFF
	cmake --build $(FUZZ_BUILD) --target params_fuzz -j $(JOBS)
	mkdir -p $(FUZZ_BUILD)/corpus
	$(SAN_ENV) $(FUZZ_BUILD)/params_fuzz -max_total_time=$(FUZZ_TIME) -timeout=10 \
	  -rss_limit_mb=2048 -max_len=16384 -dict=fuzz/params.dict -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus fuzz/corpus

ci: test sanitize
	$(MAKE) fuzz FUZZ_TIME=60

bench-experiment: build
	python3 bench/experiment_throughput.py

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
