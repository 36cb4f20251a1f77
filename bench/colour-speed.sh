#!/usr/bin/env bash
# Two tessalume binaries side by side on the phone-style photos of make-inputs, full-range and
# limited-range, to JPEG at quality 90 and to PNG, on the default path (one decoding thread)
# and the threaded one (all cores). Per case and binary: the medians of RUNS alternating runs
# (after a warm-up of each) of wall time, CPU time (user + sys) and, where perf is installed,
# instructions retired in user space (where the machine counts them), which a busy machine
# disturbs least; and B over A.
#
#     bench/colour-speed.sh TOOL_A TOOL_B INPUT_DIR     # INPUT_DIR as bench_make-inputs wrote it
#     RUNS=9 SIZES="12mp" bench/colour-speed.sh ...
#
# Run by hand, not by the test suite.
set -euo pipefail
. "$(dirname "$0")/timing.sh"

A=$1 B=$2 IN=$3
RUNS=${RUNS:-7}
SIZES=${SIZES:-"12mp 48mp"}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PERF=
if command -v perf >/dev/null && perf stat -x, -e instructions:u -o "$WORK/probe" true >/dev/null 2>&1 &&
    grep instructions "$WORK/probe" | cut -d, -f1 | grep -q '^[0-9][0-9]*$'; then
    PERF=perf
fi

# once TOOL ARGS...: "wall cpu instructions" of one run
once() {
    if [ -n "$PERF" ]; then
        /usr/bin/time -f "%e %U %S" -o "$WORK/time" perf stat -x, -e instructions:u -o "$WORK/perf" "$@" >/dev/null 2>&1
        instructions=$(grep instructions "$WORK/perf" | cut -d, -f1)
    else
        /usr/bin/time -f "%e %U %S" -o "$WORK/time" "$@" >/dev/null 2>&1
        instructions=0
    fi
    awk -v i="$instructions" '{ printf "%s %.2f %s\n", $1, $2 + $3, i }' "$WORK/time"
}


printf "%-6s %-8s %-4s %-7s | %8s %8s %6s | %8s %8s %6s | %9s %9s %6s\n" size range fmt threads \
    "A wall" "B wall" "B/A" "A cpu" "B cpu" "B/A" "A Ginstr" "B Ginstr" "B/A"
for size in $SIZES; do
    for range in full limited; do
        input=$IN/photo-$size.heic
        [ "$range" = full ] || input=$IN/photo-$size-limited.heic
        for format in jpg png; do
            for threads in 1 "$(nproc)"; do
                : >"$WORK/a"
                : >"$WORK/b"
                command=(convert -t "$threads" -q 90 "$input" "$WORK/out.$format")
                once "$A" "${command[@]}" >/dev/null
                once "$B" "${command[@]}" >/dev/null
                for ((i = 0; i < RUNS; ++i)); do
                    once "$A" "${command[@]}" >>"$WORK/a"
                    once "$B" "${command[@]}" >>"$WORK/b"
                done
                awk -v s="$size" -v r="$range" -v f="$format" -v t="$threads" \
                    -v aw="$(median 1 "$WORK/a")" -v bw="$(median 1 "$WORK/b")" \
                    -v ac="$(median 2 "$WORK/a")" -v bc="$(median 2 "$WORK/b")" \
                    -v ai="$(median 3 "$WORK/a")" -v bi="$(median 3 "$WORK/b")" 'BEGIN {
                    printf "%-6s %-8s %-4s %-7s | %7.2fs %7.2fs %6.3f | %7.2fs %7.2fs %6.3f | %9.3f %9.3f %6.3f\n",
                        s, r, f, t, aw, bw, bw / aw, ac, bc, bc / ac, ai / 1e9, bi / 1e9, ai + 0 ? bi / ai : 0 }'
            done
        done
    done
done
