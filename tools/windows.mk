# The Windows program and its hand-outs (included by the top Makefile):
#   make windows           cross-builds $(WINDOWS_BUILD)/kalku3.exe with MinGW-w64 (64-bit, the
#                          C++ run time linked in: the folder needs no DLL), its icon drawn by the
#                          native headless runner (built in $(WINDOWS_REF_BUILD)), then the
#                          hand-outs below
#   make windows-exe       the program alone
#   make windows-package   $(WINDOWS_BUILD)/kalku3-VERSION-windows.zip, the portable folder,
#                          and $(WINDOWS_BUILD)/kalku3-VERSION-windows-setup.exe, the installer
# Each installs the Debian packages it needs first.
# SPDX-License-Identifier: GPL-3.0-or-later
WINDOWS_BUILD ?= build-windows
WINDOWS_EXE ?= $(WINDOWS_BUILD)/kalku3.exe
WINDOWS_REF_BUILD ?= build-windows-ref
# The cross compiler, and what the native runner that draws the icon needs.
WINDOWS_PACKAGES = cmake make mingw-w64 g++ libpng-dev python3 gettext
WINDOWS_PACKAGE_PACKAGES = nsis python3
KALKU3_VERSION := $(word 3,$(shell grep -m1 "^project.kalku3 VERSION" CMakeLists.txt))
# The zip's entries carry the last commit's time, so that a rebuild gives the same bytes.
WINDOWS_DATE := $(or $(SOURCE_DATE_EPOCH),$(shell git log -1 --format=%ct 2>/dev/null))
# The installer's test builds a stand-in program with MinGW and runs the installer in Wine;
# the file layer's test cross-builds the headless runner and runs it in Wine.
TEST_PACKAGES += $(WINDOWS_PACKAGE_PACKAGES) gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix wine wine64
# The program's own tests (tests/windows/) cross-build it and run it in Wine.
TEST_PACKAGES += mingw-w64

.PHONY: windows windows-exe windows-package deps-windows deps-windows-package

deps-windows:
	@tools/install-deps.sh $(WINDOWS_PACKAGES)

windows-exe: deps-windows
	cmake -S . -B $(WINDOWS_REF_BUILD) -DKALKU3_TESTS=OFF -DKALKU3_BENCH=OFF -DKALKU3_WERROR=$(WERROR) > /dev/null
	cmake --build $(WINDOWS_REF_BUILD) --target kalku3-headless -j $(JOBS)
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(abspath tools/mingw-w64.cmake) -DCMAKE_BUILD_TYPE=Release \
	  -DKALKU3_WERROR=$(WERROR) -DKALKU3_ICON_RUNNER=$(abspath $(WINDOWS_REF_BUILD))/kalku3-headless > /dev/null
	cmake --build $(WINDOWS_BUILD) --target kalku3 -j $(JOBS)
	@ls -l $(WINDOWS_EXE)

windows: windows-exe
	$(MAKE) --no-print-directory windows-package

deps-windows-package:
	@tools/install-deps.sh $(WINDOWS_PACKAGE_PACKAGES)

windows-package: deps-windows-package
	@test -f $(WINDOWS_EXE) || { echo "$(WINDOWS_EXE) is missing: make windows builds it." >&2; exit 1; }
	SOURCE_DATE_EPOCH=$(WINDOWS_DATE) python3 tools/make_windows_package.py --exe $(WINDOWS_EXE) \
	  --font data/myfont.dat --version $(KALKU3_VERSION) --out $(WINDOWS_BUILD)
