#!/usr/bin/env bash
# How soon SIGINT ends a conversion under way: for each compression level and delay, starts
# `tessalume convert -f png -z LEVEL INPUT` (or to JPEG for level "jpeg"), sends SIGINT after
# the delay, and prints the time from the signal to the process's end, with its exit status
# (130: interrupted; 0: it had finished first). Median and worst of RUNS tries per case.
#
#     bench/stop-latency.sh TOOL INPUT.heic            # e.g. bench_make-inputs' photo-200mp.heic
#     RUNS=9 LEVELS="6 9 jpeg" DELAYS="0.3 1.0" bench/stop-latency.sh ...
#
# Run by hand, not by the test suite.
set -euo pipefail
TOOL=$1 IN=$2
RUNS=${RUNS:-5}
LEVELS=${LEVELS:-"6 9 jpeg"}
DELAYS=${DELAYS:-"0.2 0.5 1.0"}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

printf "%-6s %-6s | %10s %10s | %s\n" level delay "median s" "worst s" "exit statuses"
for level in $LEVELS; do
    format=(-f png -z "$level")
    [ "$level" = jpeg ] && format=(-f jpeg)
    for delay in $DELAYS; do
        : >"$OUT/times"
        statuses=""
        for ((i = 0; i < RUNS; ++i)); do
            rm -f "$OUT/out.img"
            "$TOOL" convert "${format[@]}" "$IN" "$OUT/out.img" 2>/dev/null &
            pid=$!
            sleep "$delay"
            sent=$(date +%s.%N)
            kill -INT "$pid" 2>/dev/null || true
            status=0
            wait "$pid" || status=$?
            ended=$(date +%s.%N)
            awk -v a="$sent" -v b="$ended" 'BEGIN { printf "%.3f\n", b - a }' >>"$OUT/times"
            statuses="$statuses $status"
        done
        median=$(sort -g "$OUT/times" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
        worst=$(sort -g "$OUT/times" | tail -n 1)
        printf "%-6s %-6s | %10.3f %10.3f |%s\n" "$level" "$delay" "$median" "$worst" "$statuses"
    done
done
