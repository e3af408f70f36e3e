# The house style, checked (included by the top Makefile): make lint
#   the C++ formatting (.clang-format) of FORMAT_CHECK_FILES, clang-tidy (.clang-tidy) on the
#   game and the virtual PC, shellcheck on the shell scripts, pyflakes on the Python files.
# Installs the Debian packages it needs first. tools/format.sh formats the files.
# SPDX-License-Identifier: GPL-3.0-or-later

.PHONY: lint lint-deps lint-format lint-tidy lint-shell lint-python

LINT_PACKAGES = cmake make pkg-config clang clang-format clang-tidy shellcheck pyflakes3 git
LINT_BUILD = build-lint

# The C++ files the format check covers: every one in the tree.
FORMAT_CHECK_FILES = $(shell git ls-files '*.cpp' '*.h')

# clang-tidy reads the game's, the machine's and the files room's sources with the build's own flags (the
# Windows file layer only in the Windows build: its headers are MinGW's).
TIDY_FILES = $(filter-out %_win32.cpp,$(shell git ls-files 'src/puzzle/*.cpp' 'src/scores/*.cpp' 'src/screens/*.cpp' \
  'src/hooks/*.cpp' 'src/shell/*.cpp' 'src/platform/*.cpp' 'src/machine/*.cpp' 'src/files/*.cpp'))
SHELL_SCRIPTS = .ci/run $(shell git ls-files '*.sh')
PYTHON_FILES = $(shell git ls-files '*.py')

lint: lint-format lint-tidy lint-shell lint-python

lint-deps:
	@tools/install-deps.sh $(LINT_PACKAGES)

lint-format: lint-deps
	tools/format.sh --check $(FORMAT_CHECK_FILES)

lint-tidy: lint-deps
	cmake -S . -B $(LINT_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
	  -DKALKU3_TESTS=OFF -DKALKU3_BENCH=OFF > /dev/null
	printf '%s\n' $(TIDY_FILES) | xargs -P $(JOBS) -n 4 clang-tidy -p $(LINT_BUILD) --quiet

lint-shell: lint-deps
	shellcheck $(SHELL_SCRIPTS)

lint-python: lint-deps
	pyflakes3 $(PYTHON_FILES)
