#!/bin/sh
# Formats the C++ files in the house style (.clang-format): tools/format.sh [--check] [FILE...]
# Without FILEs, every C++ file of the tree (less the generated tables, *.inc). With --check
# nothing is changed: each file that is not formatted is named, and the exit code is 1.
# SPDX-License-Identifier: GPL-3.0-or-later
set -eu
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
if [ $# -eq 0 ]; then
  # The tree's file names hold no spaces: one word a file.
  # shellcheck disable=SC2046
  set -- $(git ls-files '*.cpp' '*.h')
fi
if [ "$check" -eq 0 ]; then
  exec "$CLANG_FORMAT" -i --style=file "$@"
fi
failed=0
for f in "$@"; do
  if ! "$CLANG_FORMAT" --style=file --dry-run --Werror "$f" 2> /dev/null; then
    echo "not formatted: $f (tools/format.sh $f formats it)"
    failed=1
  fi
done
exit $failed
