# Thin wrappers over CMake; the README's two commands are `make run` and `make test`.
PRESET ?= default
# The build folder of each preset, as CMakePresets.json names it.
BUILD  := $(if $(filter default,$(PRESET)),build,build-$(PRESET))
JOBS   ?= $(shell nproc)

.PHONY: all deps configure build run test test-one test-asan fuzz-smoke valgrind install package clean \
	format check-format

all: build

deps:
	@scripts/install-deps

configure: deps
	@test -f $(BUILD)/build.ninja || cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	./$(BUILD)/tarnvell

test: build
	ctest --preset $(PRESET) -j $(JOBS)

# make test-one T=bitmap_test   (a CTest name pattern)
test-one: build
	ctest --preset $(PRESET) -R '$(T)'

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	$(MAKE) test PRESET=asan

# Each libFuzzer target for a short time over its corpus: make fuzz-smoke SECONDS=60
SECONDS ?= 60
fuzz-smoke: deps
	scripts/fuzz-smoke $(SECONDS)

# A few conversions of each type under valgrind's memcheck.
valgrind: build
	scripts/valgrind-conversions $(BUILD)

# make install PREFIX=/opt/tarnvell   (default /usr/local)
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# make package: a Debian package in build/
package: build
	cd $(BUILD) && cpack -G DEB

# clang-format every C++ file in place; check-format only reports the files that differ.
format:
	git ls-files -z 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'fuzz/*.cpp' 'fuzz/*.h' 'bench/*.cpp' 'bench/*.h' \
	    | xargs -0 clang-format -i

check-format: deps
	scripts/check-format

clean:
	rm -rf build build-ci build-clang build-asan build-fuzz build-cov
