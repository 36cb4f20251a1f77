#!/usr/bin/env bash
# What HDR costs a JPEG, each case against its SDR counterpart, run side by side:
#   ultra-12mp, ultra-200mp  the Ultra HDR JPEG (the tool's default) against --sdr of the
#                            same photo with a gain map that bench_make-inputs writes
#                            (gainmap-12mp.heic: a half-size map with its headroom in the maker
#                            note; gainmap-200mp.heic: a quarter-size map under a tmap item);
#                            target: at most 1.20
#   pq-12mp, hlg-12mp        a 10-bit PQ or HLG photo tone-mapped to SDR, against the same
#                            photo at 10 bits in SDR (the tone mapping alone) and against the
#                            8-bit photo (photo-12mp.heic, which takes the strict fast path)
# All at quality 90, on all cores and on two (taskset -c 0,1). Per case: the median wall time
# and CPU time (user + sys) and the peak RSS over RUNS alternating runs after a warm-up of
# each, the ratios and the files' sizes.
#
#     bench/ultrahdr.sh BUILD_DIR [WORK_DIR]      # BUILD_DIR with tools/tessalume and bench/bench_make-inputs
#     RUNS=7 CORES="all" CASES="ultra-12mp pq-12mp" bench/ultrahdr.sh build/release
#
# Run by hand, not by the test suite; the results of the last run are in bench/RESULTS.md.
set -euo pipefail

BUILD=$(cd "${1:?usage: $0 BUILD_DIR [WORK_DIR]}" && pwd)
WORK=${2:-/tmp/tessalume-ultrahdr}
RUNS=${RUNS:-5}
LARGE_RUNS=${LARGE_RUNS:-3}
CORES=${CORES:-"all 0,1"}
CASES=${CASES:-"ultra-12mp ultra-200mp pq-12mp hlg-12mp"}
TOOL=$BUILD/tools/tessalume
mkdir -p "$WORK/in" "$WORK/out"
[ -f "$WORK/in/sdr10-12mp.heic" ] || "$BUILD/bench/bench_make-inputs" "$WORK/in" >/dev/null

# "wall cpu rss-kB" of one conversion; $1 the cores, the rest tessalume convert's arguments.
run() {
    local cores=$1
    shift
    local pin=()
    [ "$cores" = all ] || pin=(taskset -c "$cores")
    "${pin[@]}" /usr/bin/time -f "%e %U %S %M" -o "$WORK/time" "$TOOL" convert -q 90 "$@" >/dev/null 2>&1
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$WORK/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { printf "%s\n" "${@:2}" | awk -v c="$1" '{ print $c }' | median; }

# Times the case (input and arguments after "--") against its base, alternating.
# compare LABEL CORES RUNS BASE_INPUT BASE_ARGS... -- CASE_INPUT CASE_ARGS...
compare() {
    local label=$1 cores=$2 runs=$3
    shift 3
    local base=() subject=()
    while [ "$1" != -- ]; do base+=("$1"); shift; done
    shift
    subject=("$@")
    local baseOut=$WORK/out/${label//\//-}-base.jpg caseOut=$WORK/out/${label//\//-}-case.jpg
    run "$cores" "${base[@]}" "$baseOut" >/dev/null
    run "$cores" "${subject[@]}" "$caseOut" >/dev/null
    local baseTimes=() caseTimes=()
    for _ in $(seq "$runs"); do
        baseTimes+=("$(run "$cores" "${base[@]}" "$baseOut")")
        caseTimes+=("$(run "$cores" "${subject[@]}" "$caseOut")")
    done
    local bw bc br cw cc cr
    bw=$(column_median 1 "${baseTimes[@]}") bc=$(column_median 2 "${baseTimes[@]}") br=$(column_median 3 "${baseTimes[@]}")
    cw=$(column_median 1 "${caseTimes[@]}") cc=$(column_median 2 "${caseTimes[@]}") cr=$(column_median 3 "${caseTimes[@]}")
    printf "%-22s %-5s %7.3f %7.3f %6.3f %7.2f %7.2f %6.3f %6.0f %6.0f %10d %10d\n" "$label" "$cores" "$bw" "$cw" \
        "$(echo "$cw / $bw" | bc -l)" "$bc" "$cc" "$(echo "$cc / $bc" | bc -l)" "$((br / 1024))" "$((cr / 1024))" \
        "$(stat -c %s "$baseOut")" "$(stat -c %s "$caseOut")"
}

in=$WORK/in
printf "%-22s %-5s %7s %7s %6s %7s %7s %6s %6s %6s %10s %10s\n" case cores base-s case-s wall× base-cpu case-cpu cpu× base-MB case-MB base-bytes case-bytes
for name in $CASES; do
    for cores in $CORES; do
        case $name in
        ultra-12mp) compare "$name" "$cores" "$RUNS" --sdr "$in/gainmap-12mp.heic" -- "$in/gainmap-12mp.heic" ;;
        ultra-200mp) compare "$name" "$cores" "$LARGE_RUNS" --sdr "$in/gainmap-200mp.heic" -- "$in/gainmap-200mp.heic" ;;
        pq-12mp | hlg-12mp)
            compare "$name/sdr10" "$cores" "$RUNS" "$in/sdr10-12mp.heic" -- "$in/hdr-${name%-12mp}-12mp.heic"
            compare "$name/8-bit" "$cores" "$RUNS" "$in/photo-12mp.heic" -- "$in/hdr-${name%-12mp}-12mp.heic" ;;
        *) echo "unknown case $name" >&2; exit 2 ;;
        esac
    done
done
