# The front door: make run, make test, make bench. Everything else is CMake (CMakePresets.json).
#
# Configuring runs once per build folder (it installs what is missing first); after that the build
# itself runs CMake again whenever a CMake file changed, so repeated `make run` starts at once.

PRESET ?= default
JOBS   ?= $(shell nproc)
BUILD  := build/$(PRESET)

.PHONY: run test bench deps configure build fuzz clean

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	@scripts/install-deps
	@cmake --preset $(PRESET) >/dev/null

# Configures again on demand (after changing a cache setting by hand, for instance).
configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: $(BUILD)/build.ninja
	@cmake --build --preset $(PRESET) -j $(JOBS)

# Builds only the game, then starts it on the shipped resource tree (headless when there is no display).
run: $(BUILD)/build.ninja
	@cmake --build --preset $(PRESET) -j $(JOBS) --target kolvarn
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
