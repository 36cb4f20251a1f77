#!/usr/bin/env bash
# A mixed batch (the phone photos of a folder and one 200-megapixel photo) converted to JPEG by
# the default scheduling and by -j 1, -j 2 and -j 4, on all cores and on two (taskset -c 0,1):
# median wall time, CPU time and peak of RUNS alternating runs of each.
#
#     bench/batch.sh TOOL DIRECTORY            # DIRECTORY holds the batch's .heic files
#     RUNS=7 CORES="all" bench/batch.sh ...
#
# Run by hand, not by the test suite.
set -euo pipefail
. "$(dirname "$0")/timing.sh"
TOOL=$1 IN=$2
RUNS=${RUNS:-5}
CORES=${CORES:-"all 0,1"}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

printf "%-5s %-8s | %8s %8s %7s\n" cores jobs wall cpu MB
for cpus in $CORES; do
    prefix=()
    [ "$cpus" = all ] || prefix=(taskset -c "$cpus")
    rm -f "$OUT"/times.*
    for ((i = 0; i < RUNS; ++i)); do
        for jobs in default 1 2 4; do
            option=()
            [ "$jobs" = default ] || option=(-j "$jobs")
            rm -rf "$OUT/out"
            "${prefix[@]}" /usr/bin/time -f "%e %U %S %M" -o "$OUT/time" "$TOOL" convert "${option[@]}" -q 90 -o "$OUT/out" "$IN"/*.heic 2>/dev/null
            awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$OUT/time" >>"$OUT/times.$jobs"
        done
    done
    for jobs in default 1 2 4; do
        printf "%-5s %-8s | %7.2fs %7.2fs %7.0f\n" "$cpus" "$jobs" "$(median 1 "$OUT/times.$jobs")" "$(median 2 "$OUT/times.$jobs")" \
            "$(awk -v m="$(median 3 "$OUT/times.$jobs")" 'BEGIN { print m / 1024 }')"
    done
done
