# The quality tools, each in a build folder of its own, each installing the Debian packages
# it needs first:
#   make bench          the benchmarks: every figure with the command that measured it
#   make test-sanitize  the whole test suite built with AddressSanitizer and UBSan
#   make fuzz           the fuzz targets, each for FUZZ_SECONDS on its corpus
#   make test-fault     the score file under faults (full disk, kills, two copies, links, permissions)
# Included by the top-level Makefile, whose BUILD_PACKAGES, HEADLESS_PACKAGES, TEST_PACKAGES
# and JOBS it uses.
# SPDX-License-Identifier: GPL-3.0-or-later

.PHONY: bench test-sanitize fuzz test-fault

# ---- Benchmarks ------------------------------------------------------------------------

BENCH_BUILD = build-bench
BENCH_PACKAGES = $(HEADLESS_PACKAGES) libbenchmark-dev libx11-dev libxtst-dev xvfb x11-utils xdotool hyperfine python3 openbox dosbox strace

# The previous release the runner's and the window's figures are measured beside, in the same
# run: built from this clone's history in a temporary worktree (BENCH_PEER= for none).
BENCH_PEER ?= 04df055

bench:
	@tools/install-deps.sh $(BENCH_PACKAGES)
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DKALKU3_TESTS=OFF > /dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target kalku3 kalku3-headless kalku3_draw_bench kalku3_window_probe \
	  kalku3_bare_sdl_window kalku3_class_year_bench
	@peer=""; tmp=""; \
	if [ -n "$(BENCH_PEER)" ] && git rev-parse -q --verify "$(BENCH_PEER)^{commit}" > /dev/null; then \
	  tmp=$$(mktemp -d) && git worktree add -q --detach "$$tmp/peer" "$(BENCH_PEER)" && \
	  cmake -S "$$tmp/peer" -B "$$tmp/peer/build" -DCMAKE_BUILD_TYPE=Release -DKALKU3_TESTS=OFF > /dev/null && \
	  cmake --build "$$tmp/peer/build" -j $(JOBS) --target kalku3 kalku3-headless > /dev/null && \
	  peer="--peer $$tmp/peer/build"; \
	else echo "bench: the peer $(BENCH_PEER) is not in this clone's history: measured alone"; fi; \
	python3 bench/run_benchmarks.py $(BENCH_BUILD) $$peer; status=$$?; \
	if [ -n "$$tmp" ]; then git worktree remove --force "$$tmp/peer"; rm -rf "$$tmp"; fi; \
	exit $$status
	@$(MAKE) --no-print-directory bench-web

# ---- Sanitizers ------------------------------------------------------------------------

ASAN_BUILD = build-asan
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1 \
  UBSAN_OPTIONS=print_stacktrace=1
# The window host's test runs with leak detection off. What LeakSanitizer reports there is
# allocated inside libdbus and inside the OpenGL driver that SDL loads and unloads at run
# time (so its frames cannot even be named for a suppression), none of it by the program;
# memory errors and undefined behaviour are still caught there, as everywhere.
SANITIZE_WINDOW_TESTS = sdl|window|install_and_package
# The Windows build's tests run programs that MinGW built, which the sanitizers do not see.
SANITIZE_SKIP = windows_

test-sanitize:
	@tools/install-deps.sh $(TEST_PACKAGES)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALKU3_WERROR=OFF \
	  "-DCMAKE_CXX_FLAGS=$(SANITIZE_FLAGS)" "-DCMAKE_EXE_LINKER_FLAGS=$(SANITIZE_FLAGS)" > /dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) -E '$(SANITIZE_WINDOW_TESTS)|$(SANITIZE_SKIP)'
	cd $(ASAN_BUILD) && $(SANITIZE_ENV) ASAN_OPTIONS=detect_leaks=0 \
	  ctest --output-on-failure -R '$(SANITIZE_WINDOW_TESTS)' -E '$(SANITIZE_SKIP)' --no-tests=ignore
	@if ! (cd $(ASAN_BUILD) && ctest -N | grep -q score_file_faults); then \
	  echo "score_file_faults is not among the build's tests yet: running tests/fault here"; \
	  $(SANITIZE_ENV) KALKU3_BUILD=$(CURDIR)/$(ASAN_BUILD) KALKU3_SOURCE=$(CURDIR) \
	    python3 -m unittest discover -s tests/fault; \
	fi

# ---- Fuzzing ---------------------------------------------------------------------------

# Debian's default clang and its libFuzzer run time.
FUZZ_BUILD = build-fuzz
FUZZ_CC = clang
FUZZ_CXX = clang++
FUZZ_PACKAGES = cmake make pkg-config clang libclang-rt-dev gettext
FUZZ_SECONDS ?= 20
FUZZERS = score_file glyph_file script cp437 program

fuzz:
	@tools/install-deps.sh $(FUZZ_PACKAGES)
	CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=$(FUZZ_CC) \
	  -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DKALKU3_FUZZ=ON -DKALKU3_TESTS=OFF > /dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target kalku3_fuzzers
	bash tools/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZERS)

# ---- Fault injection -------------------------------------------------------------------

FAULT_BUILD = build-fault

test-fault:
	@tools/install-deps.sh $(HEADLESS_PACKAGES) python3 util-linux strace nodejs openssh-server openssh-client sshfs fuse3 acl
	cmake -S . -B $(FAULT_BUILD) -DKALKU3_TESTS=OFF > /dev/null
	cmake --build $(FAULT_BUILD) -j $(JOBS) --target kalku3-headless kalku3
	KALKU3_BUILD=$(CURDIR)/$(FAULT_BUILD) KALKU3_SOURCE=$(CURDIR) python3 -m unittest discover -s tests/fault -v
