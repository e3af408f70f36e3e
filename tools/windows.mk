# The Windows hand-outs (included by the top Makefile), made from a built
# $(WINDOWS_BUILD)/kalku3.exe (`make windows` builds it and calls this):
#   make windows-package   $(WINDOWS_BUILD)/kalku3-VERSION-windows.zip, the portable folder,
#                          and $(WINDOWS_BUILD)/kalku3-VERSION-windows-setup.exe, the installer
# Each installs the Debian packages it needs first.
WINDOWS_BUILD ?= build-windows
WINDOWS_EXE ?= $(WINDOWS_BUILD)/kalku3.exe
WINDOWS_PACKAGE_PACKAGES = nsis python3
KALKU3_VERSION := $(word 3,$(shell grep -m1 "^project.kalku3 VERSION" CMakeLists.txt))
# The zip's entries carry the last commit's time, so that a rebuild gives the same bytes.
WINDOWS_DATE := $(or $(SOURCE_DATE_EPOCH),$(shell git log -1 --format=%ct 2>/dev/null))
# The installer's test builds a stand-in program with MinGW and runs the installer in Wine;
# the file layer's test cross-builds the headless runner and runs it in Wine.
TEST_PACKAGES += $(WINDOWS_PACKAGE_PACKAGES) gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix wine wine64

.PHONY: windows-package deps-windows-package

deps-windows-package:
	@tools/install-deps.sh $(WINDOWS_PACKAGE_PACKAGES)

windows-package: deps-windows-package
	@test -f $(WINDOWS_EXE) || { echo "$(WINDOWS_EXE) is missing: make windows builds it." >&2; exit 1; }
	SOURCE_DATE_EPOCH=$(WINDOWS_DATE) python3 tools/make_windows_package.py --exe $(WINDOWS_EXE) \
	  --font data/myfont.dat --version $(KALKU3_VERSION) --out $(WINDOWS_BUILD)
