#!/usr/bin/env bash
# Two versions' idle cost side by side: run.sh on each in turn, round after round, so that the
# machine's load falls on both alike. On a shared machine one run's figure moves by several
# points with the load of the moment; a difference counts only where it holds in every round.
# Prints, per run, the process tree's share of one core with the main window shown.
#
#   bench/idle/compare.sh <build A> <build B> [rounds] [seconds]
#       rounds: 3 by default; seconds: 20 by default
#       A "build" only needs its demo program: to compare two versions of the page, build the
#       demo of each and copy it to <folder>/demo/brask-launcher-demo of a folder of its own.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
first="${1:?usage: compare.sh <build A> <build B> [rounds] [seconds]}"
second="${2:?usage: compare.sh <build A> <build B> [rounds] [seconds]}"
rounds="${3:-3}"
seconds="${4:-20}"

for round in $(seq 1 "$rounds"); do
  for build in "$first" "$second"; do
    report="$("$here/run.sh" "$build" "$seconds" 2>/dev/null)" || true
    shown="$(grep -m1 'process tree:' <<<"$report" | sed 's/^ *process tree: //')" || true
    printf 'round %d  %-32s %s (load %s)\n' "$round" "$build" "${shown:-run failed}" "$(cut -d' ' -f1 /proc/loadavg)"
  done
done
