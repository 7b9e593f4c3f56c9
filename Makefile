# The two commands a new machine needs: `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build run test bench package format check-format clean

all: build

deps:
	scripts/install-deps

configure: deps
	cmake --preset default

build: configure
	cmake --build build -j $(JOBS)

# Starts the application; without a display it runs the headless demo instead.
run: build
	scripts/run

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

bench: build
	scripts/bench

# The Debian package, build/quorvane_<version>-1_<arch>.deb, made by CPack.
package: build
	cmake --build build --target package

# Lays out every C and C++ source by .clang-format; check-format only reports.
format: deps
	scripts/format

check-format: deps
	scripts/check-format

clean:
	rm -rf build
