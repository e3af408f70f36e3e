# kalku3: `make run` builds and starts the game in a window; `make test` builds and runs
# every test. Both install the Debian packages they need first.
BUILD ?= build
WERROR ?= ON
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

BUILD_PACKAGES = cmake g++ make pkg-config libsdl2-dev libpng-dev
TEST_PACKAGES = $(BUILD_PACKAGES) libgtest-dev googletest python3 xvfb xdotool x11-utils xkb-data imagemagick xauth strace util-linux

.PHONY: all build run test clean deps-build deps-test

all: build

deps-build:
	@tools/install-deps.sh $(BUILD_PACKAGES)

deps-test:
	@tools/install-deps.sh $(TEST_PACKAGES)

configure = cmake -S . -B $(BUILD) -DKALKU3_WERROR=$(WERROR) > /dev/null

build: deps-build
	$(configure)
	cmake --build $(BUILD) -j $(JOBS)

# The game runs in the build folder, where its glyph file lies and its score file is kept.
run: build
	cd $(BUILD) && ./kalku3

# The browser test runs first; ctest's summary is the last line.
test: deps-test test-web
	$(configure)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

# The browser build and the quality tools have makefiles of their own.
-include src/hosts/web/web.mk
-include tools/quality.mk
