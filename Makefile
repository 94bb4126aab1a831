# Two entry points: `make run` builds and starts Tolvane, `make test` builds and
# runs every test. Both install missing Debian packages first.

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
JOBS ?= $(shell nproc)

# Packages the build, the tests and the table generator need.
BUILD_PKGS := cmake ninja-build g++ python3 libgtest-dev libbenchmark-dev unicode-data
# The dialog: wxWidgets on GTK 3, and the dialog font's metric twin of Arial.
UI_PKGS := libwxgtk3.2-dev libgtk-3-dev pkgconf fonts-liberation2
# The dialog's end-to-end test and tools/screenshot.sh: a virtual X server
# (xauth for xvfb-run), synthetic keys, the X library for a close request, and
# a screen grabber.
TEST_PKGS := xvfb xauth xdotool libx11-dev imagemagick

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
	./build/release/ui/tolvane

test: release asan
	ctest --preset release
	ctest --preset asan -LE large

# Throughput of the stream transfer (Google Benchmark), then tolvane-cli
# against other converters (bench/compare.sh installs them). Not part of test.
bench: release
	./build/release/bench/transfer_bench
	bench/compare.sh
