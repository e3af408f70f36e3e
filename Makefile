# kalku3: `make run` builds and starts the game in a window; `make` builds it with its tests;
# `make check` runs the fast checks of an edit (no browser, no X server); `make test` builds
# and runs every test; `make deb` builds the Debian package. Each installs the Debian packages
# it needs first: `make run` only those of RUN_PACKAGES, `make` those of BUILD_PACKAGES.
# SPDX-License-Identifier: GPL-3.0-or-later
BUILD ?= build
WERROR ?= ON
# The tests' and tools' Python support package (tests/support/kalku3_test).
export PYTHONPATH := $(CURDIR)/tests/support
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# What the window host needs to build and run; a test proves that `make run` needs no more.
RUN_PACKAGES = cmake g++ make pkg-config libsdl2-dev gettext
# The headless runner, which the fault tests, the browser build's icons and the benchmarks
# use, writes its screenshots with libpng.
HEADLESS_PACKAGES = $(RUN_PACKAGES) libpng-dev
# The build with its tests: the window host, the headless runner and the unit tests (GTest).
BUILD_PACKAGES = $(HEADLESS_PACKAGES) libgtest-dev
# `make check`: the build, and python3 for the runner's end-to-end tests and the layer checks
# (which read the game's objects with binutils' nm).
CHECK_PACKAGES = $(BUILD_PACKAGES) python3 binutils
# The packaging tools: the icons are drawn by the headless runner (libpng) through python3; the
# Debian tools check the install and the package.
PACKAGE_PACKAGES = $(HEADLESS_PACKAGES) python3 dpkg-dev
PACKAGE_CHECK_PACKAGES = desktop-file-utils appstream lintian fakeroot file
TEST_PACKAGES = $(PACKAGE_PACKAGES) $(PACKAGE_CHECK_PACKAGES) $(CHECK_PACKAGES) googletest xvfb xdotool xvkbd \
  x11-utils x11-xkb-utils xkb-data imagemagick xauth strace util-linux openbox adduser passwd

.PHONY: all build run run-build check test deb clean deps-run deps-build deps-check deps-test deps-deb

all: build

deps-run:
	@tools/install-deps.sh $(RUN_PACKAGES)

deps-build:
	@tools/install-deps.sh $(BUILD_PACKAGES)

deps-check:
	@tools/install-deps.sh $(CHECK_PACKAGES)

deps-test:
	@tools/install-deps.sh $(TEST_PACKAGES)

deps-deb:
	@tools/install-deps.sh $(PACKAGE_PACKAGES)

configure = cmake -S . -B $(BUILD) -DKALKU3_TESTS=ON -DKALKU3_BENCH=ON -DKALKU3_WERROR=$(WERROR) > /dev/null

build: deps-build
	$(configure)
	cmake --build $(BUILD) -j $(JOBS)

# Only the window host and its glyph file: no tests, benchmarks or fuzzers.
run-build: deps-run
	cmake -S . -B $(BUILD) -DKALKU3_TESTS=OFF -DKALKU3_BENCH=OFF -DKALKU3_FUZZ=OFF -DKALKU3_WERROR=$(WERROR) > /dev/null
	cmake --build $(BUILD) -j $(JOBS) --target kalku3

# Started from the source tree, which holds no myfont.dat, the game keeps its list in the
# per-user folder (~/.local/share/kalku3), so a rebuild or `make clean` never touches it.
# RUN_ARGS are passed on, e.g. make run RUN_ARGS="--dir /srv/class".
RUN_ARGS ?=
run: run-build
	$(abspath $(BUILD))/kalku3 $(RUN_ARGS)

# The checks for every edit, in well under a minute from a built tree: the unit tests, the
# runner's end-to-end tests (and the golden screens), the layer checks. No browser, no X.
check: deps-check
	$(configure)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L check

# The browser test runs first; ctest's summary is the last line.
test: deps-test test-web
	$(configure)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The Debian package, in build-deb/: the game, its data, menu entry, icons, metainfo and
# manual page under /usr.
DEB_BUILD = build-deb
# Built with all of Debian's hardening flags.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
deb: deps-deb
	CXXFLAGS="$$($(DEB_FLAGS) CXXFLAGS) $$($(DEB_FLAGS) CPPFLAGS)" LDFLAGS="$$($(DEB_FLAGS) LDFLAGS)" \
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DKALKU3_TESTS=OFF \
	  -DKALKU3_BENCH=OFF -DKALKU3_WERROR=$(WERROR) > /dev/null
	cmake --build $(DEB_BUILD) -j $(JOBS) --target kalku3 kalku3_icons
	cd $(DEB_BUILD) && cpack -G DEB
	@ls $(DEB_BUILD)/*.deb

# Every build folder the targets here and in tools/*.mk make.
clean:
	rm -rf $(BUILD) $(DEB_BUILD) $(WEB_BUILD) $(WEB_REF_BUILD) $(BENCH_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) \
	  $(FAULT_BUILD) $(LINT_BUILD) $(WINDOWS_BUILD) $(WINDOWS_REF_BUILD)

# The browser build, the quality tools, the lint step and the Windows hand-outs have
# makefiles of their own.
-include tools/web.mk
-include tools/quality.mk
-include tools/lint.mk
-include tools/windows.mk
