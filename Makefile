# Entry points: build, run, test. Each installs missing Debian packages first.
# PRESET picks the main build's preset (CMakePresets.json): default in build/, asan (AddressSanitizer
# and UBSan) in build-asan/, tsan (ThreadSanitizer) in build-tsan/. The fuzz stage has its own build.
PRESET ?= default
BUILD_DIR := $(if $(filter default,$(PRESET)),build,build-$(PRESET))
# A sanitizer slows every suite down.
TEST_TIMEOUT := $(if $(filter default,$(PRESET)),600,900)
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test fuzz clean

deps:
	@scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake --preset $(PRESET); fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# What `make run` starts and what those load by name or read from the program folder; the tests and
# benchmarks are left to `make build` and `make test`.
RUN_TARGETS := orvanta orvanta-testserver orv_quizgen presconv docconv sheetconv ZuLCmp InputHook \
	orv_mpg4head_file orv_program_folder

run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(RUN_TARGETS)
	scripts/run-classroom $(BUILD_DIR)

test: build
	$(MAKE) --no-print-directory fuzz
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout $(TEST_TIMEOUT)

# libFuzzer runs of the decoders of outside input, bounded in time, several at once. New inputs
# go to a scratch folder, so the committed seed corpus stays as it is.
FUZZ_DIR := build-fuzz
FUZZ_SECONDS ?= 30
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DORVANTA_FUZZ=ON -DORVANTA_BENCH=OFF >/dev/null
	cmake --build $(FUZZ_DIR) --target fuzz_all -j $(JOBS)
	@scripts/run-fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-tsan build-fuzz
