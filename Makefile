# Front door. `make test` installs what a new Debian machine lacks, builds
# and runs every test; `make demo` runs a HotSync on a demo handheld.

JOBS   ?= $(shell nproc)
BUILD  ?= build
ASAN   ?= build-asan
CMAKE_FLAGS ?=

.PHONY: all deps test-deps fuzz-deps configure build test asan demo install clean fuzz bench sweep model \
  model-replay recovery caldav-servers

all: build

# What the build needs; the tests and the fuzz targets add their own tools.
deps:
	@scripts/install-deps.sh build
test-deps:
	@scripts/install-deps.sh build test
fuzz-deps:
	@scripts/install-deps.sh build fuzz

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: test-deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# Address and undefined-behaviour sanitizers, same tests.
asan: test-deps
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLET_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900

demo: build
	scripts/demo.sh $(BUILD)

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX),)

bench: build
	@ls $(BUILD)/bench/ 2>/dev/null | grep -q . || { echo "no benchmarks built"; exit 0; }
	for b in $(BUILD)/bench/*; do if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b" || exit 1; fi; done

# The fault-point sweep over every point (`make test` runs a sample).
sweep: build
	QUILLET_BUILD_DIR=$(abspath $(BUILD)) QUILLET_SOURCE_DIR=$(CURDIR) TZ=Europe/Berlin QUILLET_SWEEP=all \
	  $(BUILD)/tests/sweep_test

# The randomised model test's long run: MODEL_SEEDS walks of MODEL_STEPS
# steps from MODEL_FIRST_SEED, MODEL_JOBS at once, each failure shrunk to a
# short replay (`make test` runs its short run). `make model-replay
# REPLAY=SEED/STEPS` (or SEED/i,j,k,) replays one walk step by step.
MODEL_SEEDS ?= 200
MODEL_STEPS ?= 100
MODEL_FIRST_SEED ?= 1000
MODEL_JOBS ?= 6
MODEL_ENV = QUILLET_BUILD_DIR=$(abspath $(BUILD)) QUILLET_SOURCE_DIR=$(CURDIR) TZ=Europe/Berlin
model: build
	$(MODEL_ENV) MODEL_SEEDS=$(MODEL_SEEDS) MODEL_STEPS=$(MODEL_STEPS) MODEL_FIRST_SEED=$(MODEL_FIRST_SEED) \
	  MODEL_JOBS=$(MODEL_JOBS) MODEL_SHRINK=1 $(BUILD)/tests/model_test --gtest_filter=ModelWalk.LongRun

model-replay: build
	$(MODEL_ENV) MODEL_REPLAY=$(REPLAY) $(BUILD)/tests/model_test --gtest_filter=ModelWalk.Replay

# HotSyncs killed at random moments and pairs of HotSyncs at once (`make test`
# runs a few of each): RECOVERY_KILLS killed runs, each followed by clean
# HotSyncs, and RECOVERY_PAIRS pairs, on the sweep's scenario.
RECOVERY_KILLS ?= 300
RECOVERY_PAIRS ?= 30
recovery: build
	QUILLET_BUILD_DIR=$(abspath $(BUILD)) QUILLET_SOURCE_DIR=$(CURDIR) TZ=Europe/Berlin \
	  QUILLET_RECOVERY_KILLS=$(RECOVERY_KILLS) QUILLET_RECOVERY_PAIRS=$(RECOVERY_PAIRS) \
	  $(BUILD)/tests/recovery_test --gtest_filter='*KilledAtRandom*:*AtOnce*'

# Every suite that runs against a CalDAV server, run against a second one
# (Xandikos; `make test` runs a part of them against it).
CALDAV_SUITES = groupwise_tests|caldav_end_to_end_test|datelink_gw_test|datelink_gw_end_to_end_test|tasklink_groupwise_end_to_end_test
caldav-servers: build
	cd $(BUILD) && QUILLET_CALDAV_SERVER=xandikos GTEST_FILTER='*CalDav*' \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 -R '^($(CALDAV_SUITES))$$'

clean:
	rm -rf $(BUILD) $(ASAN)

# Fuzzing (clang, libFuzzer, with the sanitizers): `make fuzz` runs every
# target for FUZZ_TIME seconds, `make fuzz-smoke` for a few seconds each (CI);
# `make fuzz-replay` feeds each target's seeds and kept crashes once, as
# `make test` does. See fuzz/CMakeLists.txt.
FUZZ      ?= build-fuzz
FUZZ_TIME ?= 600
FUZZ_CONFIGURE = cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_FUZZ=ON \
  -DQUILLET_SANITIZE=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link $(CMAKE_FLAGS)
.PHONY: fuzz-smoke fuzz-replay

fuzz: fuzz-deps
	$(FUZZ_CONFIGURE)
	cmake --build $(FUZZ) -j $(JOBS) --target quillet_fuzz_targets
	fuzz/run.sh $(FUZZ) $(FUZZ_TIME)

fuzz-smoke: fuzz-deps
	$(FUZZ_CONFIGURE)
	cmake --build $(FUZZ) -j $(JOBS) --target quillet_fuzz_targets
	fuzz/run.sh $(FUZZ) 8

fuzz-replay: build
	cd $(BUILD) && ctest --output-on-failure -L fuzz
