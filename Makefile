# The README's commands. Each target installs what is missing first.
#   make run                       show the sample picture
#   make run ARGS="photo.jpg"      show a picture (any tovi options may go in ARGS)
#   make test                      build and run every test
#   make test-asan                 the same under AddressSanitizer and UBSan
#   make test-tsan                 the threaded tests under ThreadSanitizer
#   make check-memory              the end-to-end runs under valgrind
#   make build                     release binary at build/release/tovi, with its
#                                  manual page and completion scripts
#   make install [PREFIX=/usr/local]   install them (DESTDIR works too)
#   make deb                       Debian package in build/release/
#   make fuzz [FUZZ_SECONDS=600]   build the libFuzzer targets (clang) and run
#                                  each for FUZZ_SECONDS (default 60)
#
# run, build, install and deb build only the program and the files it
# installs; test builds the tests, fuzz replays and benchmarks too.

SAMPLE := assets/sample.png
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
BUILD_DIR := build/release
PROGRAM_TARGETS := tovi tovi_install_files

FUZZ_SECONDS ?= 60

.PHONY: setup configure build run install deb test test-asan test-tsan check-memory fuzz bench clean

setup:
	@./scripts/setup

configure:
	@./scripts/setup --build-only
	@cmake --preset release >/dev/null

build: configure
	@cmake --build --preset release -j $(JOBS) --target $(PROGRAM_TARGETS)

run: configure
	@cmake --build --preset release -j $(JOBS) --target tovi
	@./$(BUILD_DIR)/tovi $(if $(strip $(ARGS)),$(ARGS),$(SAMPLE))

install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

deb: build
	@./scripts/setup --package
	@cpack --config $(BUILD_DIR)/CPackConfig.cmake -B $(BUILD_DIR)

test: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@ctest --preset release

test-asan: setup
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan

test-tsan: setup
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan

check-memory:
	@./scripts/setup --memory
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target tovi
	@./scripts/check_memory $(BUILD_DIR)/tovi

fuzz:
	@./scripts/setup --fuzz
	@FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) ./scripts/fuzz.sh

bench: build
	@./scripts/setup --bench
	@./bench/compare.sh
	@./bench/compare_pixel.sh
	@./bench/memory.sh
	@./bench/step_latency.sh

clean:
	rm -rf build
