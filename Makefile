# Entry points: build, run, test. Each installs missing Debian packages first.
PRESET ?= default
BUILD_DIR := $(if $(filter asan,$(PRESET)),build-asan,build)
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test fuzz clean

deps:
	@scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake --preset $(PRESET); fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	scripts/run-classroom $(BUILD_DIR)

test: build
	$(MAKE) --no-print-directory fuzz
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

# libFuzzer runs of the decoders of outside input, bounded in time. New inputs go to a scratch
# folder, so the committed seed corpus stays as it is.
FUZZ_DIR := build-fuzz
FUZZ_SECONDS ?= 30
fuzz: deps
	@if [ ! -f $(FUZZ_DIR)/build.ninja ]; then \
		CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_BENCH=OFF >/dev/null; fi
	cmake --build $(FUZZ_DIR) --target fuzz_bmp fuzz_gif fuzz_jpeg -j $(JOBS)
	@set -e; for t in bmp gif jpeg; do \
		scratch=$$(mktemp -d); \
		echo "fuzz_$$t: $(FUZZ_SECONDS) s"; \
		QT_QPA_PLATFORM=offscreen $(FUZZ_DIR)/tests/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 \
			-artifact_prefix=$(FUZZ_DIR)/ $$scratch tests/fuzz/corpus/$$t 2>$(FUZZ_DIR)/fuzz_$$t.log \
			|| { tail -40 $(FUZZ_DIR)/fuzz_$$t.log; rm -rf $$scratch; exit 1; }; \
		rm -rf $$scratch; \
	done

clean:
	rm -rf build build-asan build-fuzz
