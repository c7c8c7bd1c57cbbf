# The two set-up commands: `make run` and `make test`; `make bench` for the benchmarks.
SHELL := /bin/bash
.PHONY: all deps build test test-i686 run bench clean

all: build

deps:
	@tools/install-deps

build: deps
	@tools/build i686 x86_64

test: build
	@tools/run-tests

# Every test of the i686 build, the conformance suite included, under 32-bit Wine.
test-i686: build
	@KV_TEST_ARCHS=i686 KV_TEST_I686_ALL=1 tools/run-tests

run: deps
	@tools/build i686 x86_64
	@tools/run-product

bench: deps
	@tools/build x86_64
	@tools/run-benches

clean:
	rm -rf build
