#!/usr/bin/env bash
# Runs each fuzz target of a fuzz build for a fixed time, all at once, each on a working copy
# of its committed corpus (fuzz/corpus/NAME; new inputs go to BUILD/fuzz-work/NAME, the
# committed corpus stays as it is). Fails when any target finds a crash, a leak, a timeout
# or runs out of memory; the input that did it is kept in BUILD/fuzz-artifacts/NAME/.
#
# usage: tools/run-fuzzers.sh BUILD SECONDS NAME...
# SPDX-License-Identifier: GPL-3.0-or-later
set -u

build=$(cd "${1:?usage: run-fuzzers.sh BUILD SECONDS NAME...}" && pwd)
seconds=${2:?usage: run-fuzzers.sh BUILD SECONDS NAME...}
shift 2
source=$(cd "$(dirname "$0")/.." && pwd)

pids=()
for name in "$@"; do
  exe=$build/fuzz/fuzz_$name
  [[ -x $exe ]] || { echo "run-fuzzers: $exe is missing" >&2; exit 1; }
  mkdir -p "$build/fuzz-work/$name" "$build/fuzz-artifacts/$name" "$build/fuzz-logs"
  cmd=("$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
       -artifact_prefix="$build/fuzz-artifacts/$name/" "$build/fuzz-work/$name" "$source/fuzz/corpus/$name")
  echo "fuzz $name: ${cmd[*]}"
  "${cmd[@]}" >"$build/fuzz-logs/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
i=0
for name in "$@"; do
  wait "${pids[$i]}"
  status=$?
  i=$((i + 1))
  log=$build/fuzz-logs/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
  if ((status == 0)); then
    echo "fuzz $name: ok, ${runs:-?} inputs (${speed:-?}/s), $cov"
  else
    failed=1
    echo "fuzz $name: FAILED (status $status); the end of $log:"
    grep -v -E '^#[0-9]+ +(NEW|REDUCE|pulse)' "$log" | tail -n 40
    find "$build/fuzz-artifacts/$name/" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | sed 's/^/  kept: /'
  fi
done
exit $failed
