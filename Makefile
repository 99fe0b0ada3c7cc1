# The README's commands. Each target installs what is missing first.
#   make run                       show the sample picture
#   make run ARGS="photo.jpg"      show a picture (any tovi options may go in ARGS)
#   make test                      build and run every test
#   make build                     release binary at build/release/tovi

SAMPLE := assets/sample.png
JOBS ?= $(shell nproc)

.PHONY: setup build run test test-asan bench clean

setup:
	@./scripts/setup

build: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

run: build
	@./build/release/tovi $(if $(strip $(ARGS)),$(ARGS),$(SAMPLE))

test: build
	@ctest --preset release

test-asan: setup
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan

bench: build
	@./scripts/setup --bench
	@./bench/compare.sh
	@./bench/compare_pixel.sh

clean:
	rm -rf build
