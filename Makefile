# Two entry points: `make run` builds and starts Tolvane, `make test` builds and
# runs every test. Both install missing Debian packages first: `make run` only
# what the release build and the dialog need, `make test` the rest as well.

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
JOBS ?= $(shell nproc)

# Packages the release build needs (GoogleTest: it builds the tests too;
# uchardet for the command line's -f auto, found through pkg-config).
BUILD_PKGS := cmake ninja-build g++ python3 pkgconf gzip libgtest-dev libuchardet-dev
# The dialog: wxWidgets on GTK 3, and the dialog font's metric twin of Arial.
UI_PKGS := libwxgtk3.2-dev libgtk-3-dev fonts-liberation2
# The benchmarks, and the table generator's check against its sources
# (Unihan from unicode-data; OpenCC's character dictionaries from
# libopencc1.1, read with opencc_dict from opencc).
CHECK_PKGS := libbenchmark-dev unicode-data opencc libopencc1.1
# The dialog's end-to-end test and tools/screenshot.sh: a virtual X server
# (xauth for xvfb-run), synthetic keys, the X library for a close request, and
# a screen grabber (xclip reads back typed text). The fuzz targets and the ThreadSanitizer build (clang
# with libFuzzer and the sanitizer runtimes) and the static analysis. GNU parallel for the README's command line across machines.
TEST_PKGS := xvfb xauth xdotool xclip libx11-dev imagemagick clang libclang-rt-14-dev cppcheck clang-tidy parallel
# Installing and packaging: the manual pages' source format, the package
# tools (dpkg-shlibdeps, lintian) and the desktop and AppStream validators;
# for the dialog's e2e test and tools/screenshot.sh a window manager that
# draws only the buttons a window's hints allow, xprop to read them, and the
# SVG loader for the icon.
DIST_PKGS := scdoc dpkg-dev lintian desktop-file-utils appstream icewm x11-utils librsvg2-common

# Seconds each fuzz target runs in `make test` (three targets).
FUZZ_SECONDS ?= 60

# Where `make install` puts Tolvane; DESTDIR=... stages it elsewhere.
PREFIX ?= /usr/local

.PHONY: run test check deps deps-run build release asan tsan bench fuzz fuzz-run lint install package

# Installs the missing packages of the list $(1).
define install_missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y $$missing; \
	fi
endef

# What the release build and the dialog need (make run).
deps-run:
	$(call install_missing,$(BUILD_PKGS) $(UI_PKGS))

# Everything: the tests, the analysis, the benchmarks and the packaging too.
deps:
	$(call install_missing,$(BUILD_PKGS) $(UI_PKGS) $(CHECK_PKGS) $(TEST_PKGS) $(DIST_PKGS))

# Warnings are errors where the tests build, and so in CI; `make run` leaves
# the setting as the build has it (off in a fresh one).
WERROR :=
test check: WERROR := -DTOLVANE_WERROR=ON

release: deps-run
	cmake --preset release $(WERROR)
	cmake --build --preset release -j $(JOBS)

asan: deps
	cmake --preset asan $(WERROR)
	cmake --build --preset asan -j $(JOBS)

# The engine and its tests alone, built with clang's ThreadSanitizer; its test
# preset runs the tests labelled "threads".
tsan: deps
	cmake --preset tsan $(WERROR)
	cmake --build --preset tsan -j $(JOBS)

fuzz: deps
	cmake --preset fuzz $(WERROR)
	cmake --build --preset fuzz -j $(JOBS)

fuzz-run: fuzz
	tools/fuzz-run.sh build/fuzz $(FUZZ_SECONDS)

lint: deps release
	tools/lint.sh build/release

build: release

run: release
	./build/release/ui/tolvane

# deps first: the release build then finds what the tests add (scdoc, Google
# Benchmark).
test: deps release asan tsan
	ctest --preset release
	ctest --preset asan -LE 'large|package'
	ctest --preset tsan
	$(MAKE) --no-print-directory fuzz-run lint WERROR=-DTOLVANE_WERROR=ON

# The release build's tests alone, a quick check between changes.
check: deps release
	ctest --preset release

install: deps release
	cmake --install build/release --prefix $(PREFIX)

# A Debian package in build/release (tolvane_VERSION_ARCH.deb).
package: deps release
	cd build/release && cpack -G DEB

# Throughput of the stream transfer (Google Benchmark), then tolvane-cli
# against other converters (bench/compare.sh installs them). Not part of test.
bench: deps release
	./build/release/bench/transfer_bench
	bench/compare.sh
