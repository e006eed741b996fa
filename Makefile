# make run    build the program and start it on a demo home directory (demo/)
# make test   build everything and run every test
# make bench  build and run the benchmarks
# make install  install under PREFIX (default /usr/local; DESTDIR stages it)
# make package  build the Debian package (build/kestrova_VERSION_ARCH.deb)
# Each target first installs the Debian packages it needs when they are missing.

BUILD      ?= build
CMAKE_ARGS ?=
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
DEMO       ?= demo

PREFIX     ?= /usr/local

.PHONY: all build test run bench fuzz clean install package

all: build

build:
	@scripts/install-deps.sh build
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

test:
	@scripts/install-deps.sh test
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Only what it runs: the program, the sample generator and the help file.
run:
	@scripts/install-deps.sh build
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS) --target kssys kestrova-sample kssys_help
	@scripts/demo-home.sh $(BUILD) $(DEMO)
	cd $(DEMO) && exec ../$(BUILD)/bin/kssys

bench:
	@scripts/install-deps.sh bench
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKS_BENCH=ON $(CMAKE_ARGS)
	cmake --build build-bench -j $(JOBS)
	scripts/run-benches.sh build-bench

fuzz:
	@scripts/install-deps.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKS_FUZZ=ON $(CMAKE_ARGS)
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	scripts/run-fuzz.sh build-fuzz $${FUZZ_SECONDS:-30}

install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

package:
	@scripts/install-deps.sh package
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) build-bench build-fuzz build-asan
