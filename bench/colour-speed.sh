#!/usr/bin/env bash
# Wall time of two tessalume binaries side by side on the phone-style photos of make-inputs,
# full-range and limited-range, to JPEG at quality 90 and to PNG, on the default path (one
# decoding thread) and the threaded one (all cores). Per case: the median of RUNS alternating
# runs after a warm-up of each, and B's time over A's.
#
#     bench/colour-speed.sh TOOL_A TOOL_B INPUT_DIR     # INPUT_DIR as bench_make-inputs wrote it
#     RUNS=9 SIZES="12mp" bench/colour-speed.sh ...
#
# Run by hand, not by the test suite.
set -euo pipefail

A=$1 B=$2 IN=$3
RUNS=${RUNS:-7}
SIZES=${SIZES:-"12mp 48mp"}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# once TOOL ARGS...: wall seconds of one run
once() {
    /usr/bin/time -f "%e" -o "$WORK/time" "$@" >/dev/null 2>&1
    cat "$WORK/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf "%-6s %-8s %-4s %-7s | %8s %8s | %7s\n" size range fmt threads "A wall" "B wall" "B / A"
for size in $SIZES; do
    for range in full limited; do
        input=$IN/photo-$size.heic
        [ "$range" = full ] || input=$IN/photo-$size-limited.heic
        for format in jpg png; do
            for threads in 1 "$(nproc)"; do
                : >"$WORK/a"
                : >"$WORK/b"
                once "$A" convert -t "$threads" -q 90 "$input" "$WORK/out.$format" >/dev/null
                once "$B" convert -t "$threads" -q 90 "$input" "$WORK/out.$format" >/dev/null
                for ((i = 0; i < RUNS; ++i)); do
                    once "$A" convert -t "$threads" -q 90 "$input" "$WORK/out.$format" >>"$WORK/a"
                    once "$B" convert -t "$threads" -q 90 "$input" "$WORK/out.$format" >>"$WORK/b"
                done
                a=$(median <"$WORK/a") b=$(median <"$WORK/b")
                awk -v s="$size" -v r="$range" -v f="$format" -v t="$threads" -v a="$a" -v b="$b" \
                    'BEGIN { printf "%-6s %-8s %-4s %-7s | %7.3fs %7.3fs | %7.3f\n", s, r, f, t, a, b, b / a }'
            done
        done
    done
done
