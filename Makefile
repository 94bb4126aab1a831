# Two entry points: `make run` builds and starts Tolvane, `make test` builds and
# runs every test. Both install missing Debian packages first.

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
JOBS ?= $(shell nproc)

# Packages the build, the tests and the table generator need.
BUILD_PKGS := cmake ninja-build g++ python3 libgtest-dev libbenchmark-dev unicode-data
UI_PKGS :=
TEST_PKGS :=

.PHONY: run test deps build release asan bench

deps:
	@missing=""; \
	for p in $(BUILD_PKGS) $(UI_PKGS) $(TEST_PKGS); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y $$missing; \
	fi

release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

build: release

run: release
	@echo "The dialog is not built yet; starting the command-line tool instead."
	./build/release/cli/tolvane-cli --help

test: release asan
	ctest --preset release
	ctest --preset asan -LE large

# Throughput of the stream transfer (Google Benchmark), then tolvane-cli
# against other converters (bench/compare.sh installs them). Not part of test.
bench: release
	./build/release/bench/transfer_bench
	bench/compare.sh
