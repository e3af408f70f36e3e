# The house style, checked (included by the top Makefile): make lint
#   the C++ formatting (.clang-format) of FORMAT_CHECK_FILES, clang-tidy (.clang-tidy) on the
#   game and the virtual PC, shellcheck on the shell scripts, pyflakes on the Python files.
# Installs the Debian packages it needs first. tools/format.sh formats the files.
# SPDX-License-Identifier: GPL-3.0-or-later

.PHONY: lint lint-deps lint-format lint-tidy lint-shell lint-python

LINT_PACKAGES = cmake make pkg-config clang clang-format clang-tidy shellcheck pyflakes3 git
LINT_BUILD = build-lint

# The C++ files the format check covers: those already in the house style. Once the whole
# tree is formatted (tools/format.sh with no arguments), set this to $(ALL_CXX_FILES).
ALL_CXX_FILES = $(shell git ls-files '*.cpp' '*.h')
FORMATTED_FILES = bench/draw_bench.cpp fuzz/script_fuzz.cpp src/hooks/interrupt_hooks.cpp \
  src/hooks/interrupt_hooks.h src/hooks/last_key.cpp src/hooks/last_key.h src/hosts/headless/png.h \
  src/hosts/sdl/folders.h src/hosts/sdl/keymap.h src/hosts/web/list_keeper.cpp src/hosts/web/list_keeper.h \
  src/machine/host.cpp src/machine/machine.h src/machine/video.h src/platform/cp437.cpp src/platform/dos.h \
  src/platform/graph.cpp src/platform/interrupts.cpp src/platform/interrupts.h src/platform/stroked_font.cpp \
  src/platform/stroked_font.h src/puzzle/board.cpp src/scores/result.h src/scores/score_list.cpp \
  src/scores/score_list.h src/scores/score_table.h src/screens/glyph_font.cpp src/screens/glyph_font.h \
  src/screens/title_menu.cpp src/screens/title_menu.h src/shell/program.h tests/support/optimal_game.h \
  tests/support/scripted_game.h tests/support/test_pc.h tests/support/work_folder.h
FORMAT_CHECK_FILES = $(FORMATTED_FILES)

# clang-tidy reads the game's and the machine's sources with the build's own flags.
TIDY_FILES = $(shell git ls-files 'src/puzzle/*.cpp' 'src/scores/*.cpp' 'src/screens/*.cpp' 'src/hooks/*.cpp' \
  'src/shell/*.cpp' 'src/platform/*.cpp' 'src/machine/*.cpp')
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
