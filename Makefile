# The front door: make run, make test, make bench. Everything else is CMake (CMakePresets.json).

PRESET ?= default
JOBS   ?= $(shell nproc)
BUILD  := build/$(PRESET)

.PHONY: run test bench deps configure build fuzz clean

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

# Starts the game on the shipped resource tree (headless when there is no display).
run: build
	@cd gamedata && exec ../$(BUILD)/bin/kolvarn $(ARGS)

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

bench: build
	@scripts/run-benchmarks $(BUILD)

fuzz:
	@scripts/install-deps --fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

clean:
	@rm -rf build
