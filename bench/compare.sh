#!/usr/bin/env bash
# tessalume convert side by side with Debian's heif-convert (libheif-examples): phone-style
# HEIC photos of 12, 48 and 200 megapixels to JPEG at quality 90 and to PNG, on all cores and
# on two (taskset -c 0,1). Per case: median wall time, CPU time (user + sys) and peak RSS of
# both over RUNS alternating runs after a warm-up of each, and the ratios. It also checks
# that the default path (one decoding thread) and the threaded path write the same bytes, and
# sets each PNG's size beside libpng's default file of the same pixels (--strict) and
# heif-convert's. Case 12mp-real is a 12-megapixel photo whose tiles are cut from the corpus
# photo autumn_1440x960.heic (left out when the corpus is absent), and 200mp-real the same at
# 200 megapixels (asked for by name only: its inputs take long to make).
#
#     bench/compare.sh                      # builds into $BUILD_DIR, works in $WORK_DIR
#     RUNS=7 LARGE_RUNS=3 SIZES="12mp 200mp" CORES="all" bench/compare.sh
#     BASELINE=/other/build/tools/tessalume bench/compare.sh   # before/after: that tessalume
#                                           # in heif-convert's place ("hc" columns), same options
#     INPUT_DIR=/tmp/tessalume-bench/in bench/compare.sh       # inputs made before, not again
#
# Run by hand, not by the test suite; the results of the last run are in bench/RESULTS.md.
set -euo pipefail
. "$(dirname "$0")/timing.sh"

SOURCE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-/tmp/tessalume-bench-build}
WORK=${WORK_DIR:-/tmp/tessalume-bench}
RUNS=${RUNS:-5}              # timed runs of each tool per case, 12 MP
LARGE_RUNS=${LARGE_RUNS:-3}  # the same for 48 and 200 MP
CORPUS_PHOTO=${CORPUS_PHOTO:-$SOURCE/../shared/corpus/autumn_1440x960.heic}
if [ -f "$CORPUS_PHOTO" ]; then DEFAULT_SIZES="12mp 12mp-real 48mp 200mp"; else DEFAULT_SIZES="12mp 48mp 200mp"; fi
SIZES=${SIZES:-$DEFAULT_SIZES}
FORMATS=${FORMATS:-"jpeg png"}
CORES=${CORES:-"all 0,1"}    # "all", or a taskset CPU list
BASELINE=${BASELINE:-}       # another tessalume to time instead of heif-convert
INPUT_DIR=${INPUT_DIR:-}     # bench_make-inputs' files from an earlier run

install_missing() {
    local missing=()
    command -v heif-convert >/dev/null || missing+=(libheif-examples)
    [ -x /usr/bin/time ] || missing+=(time)
    command -v cmake >/dev/null || missing+=(cmake)
    command -v ninja >/dev/null || missing+=(ninja-build)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "installing ${missing[*]}" >&2
        apt-get install -y "${missing[@]}" >/dev/null || { apt-get update >/dev/null && apt-get install -y "${missing[@]}" >/dev/null; }
    fi
}

build() {
    cmake -S "$SOURCE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALUME_BUILD_BENCH=ON \
        -DTESSALUME_BUILD_TESTS=ON -DTESSALUME_BUILD_BINDING=OFF >/dev/null
    cmake --build "$BUILD" --target tessalume bench_make-inputs >/dev/null
}

install_missing
build
TOOL=$BUILD/tools/tessalume
mkdir -p "$WORK/in" "$WORK/out" "$WORK/times"
rm -f "$WORK/times/"*
if [ -n "$INPUT_DIR" ]; then
    ln -sf "$INPUT_DIR"/*.heic "$WORK/in/"
elif [ -f "$CORPUS_PHOTO" ]; then
    "$BUILD/bench/bench_make-inputs" "$WORK/in" "$CORPUS_PHOTO" >/dev/null
else
    "$BUILD/bench/bench_make-inputs" "$WORK/in" >/dev/null
fi

declare -A INPUT=([12mp]=photo-12mp.heic [12mp-real]=real-photo-12mp.heic [48mp]=photo-48mp.heic [200mp]=photo-200mp.heic
    [200mp-real]=real-photo-200mp.heic)
declare -A EXTENSION=([jpeg]=jpg [png]=png)

echo "Identical outputs, default path (1 decoding thread) and threaded path ($(nproc) threads):"
for size in $SIZES; do
    for format in $FORMATS; do
        in=$WORK/in/${INPUT[$size]}
        single=$WORK/out/single.${EXTENSION[$format]}
        threaded=$WORK/out/threaded.${EXTENSION[$format]}
        quality=()
        [ "$format" = jpeg ] && quality=(-q 90)  # the tool warns that PNG has none
        "$TOOL" convert -t 1 "${quality[@]}" "$in" "$single"
        "$TOOL" convert -t "$(nproc)" "${quality[@]}" "$in" "$threaded"
        if cmp -s "$single" "$threaded"; then
            echo "  $size $format: identical ($(stat -c %s "$single") bytes)"
        else
            echo "  $size $format: DIFFERENT" && exit 1
        fi
    done
done
echo

case "$BASELINE: $FORMATS " in ":"*" png "*)
    echo "PNG sizes: tessalume (its default writer), libpng's default file of the same pixels (tessalume --strict), heif-convert:"
    for size in $SIZES; do
        in=$WORK/in/${INPUT[$size]}
        "$TOOL" convert "$in" "$WORK/out/sized.png"
        "$TOOL" convert --strict "$in" "$WORK/out/strict.png"
        heif-convert "$in" "$WORK/out/hc-sized.png" >/dev/null 2>&1
        ours=$(stat -c %s "$WORK/out/sized.png") libpng=$(stat -c %s "$WORK/out/strict.png") theirs=$(stat -c %s "$WORK/out/hc-sized.png")
        awk -v s="$size" -v a="$ours" -v b="$libpng" -v c="$theirs" 'BEGIN {
            printf "  %-9s %10d bytes, libpng %10d (%+.1f%%), heif-convert %10d (%+.1f%%)\n", s, a, b, 100 * (a / b - 1), c, 100 * (a / c - 1) }'
    done
    echo
    ;;
esac

printf "Machine: %s cores (%s), %s\n" "$(nproc)" "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')" "$(date -u '+%Y-%m-%d %H:%M UTC')"
[ -z "$BASELINE" ] || printf "hc: the baseline %s in heif-convert's place\n" "$BASELINE"
printf "heif-convert: libheif %s; tessalume: %s; medians of %s runs (12 MP) or %s (48, 200 MP) after a warm-up\n\n" \
    "$(dpkg-query -W -f='${Version}' libheif-examples 2>/dev/null || echo '?')" "$(git -C "$SOURCE" rev-parse --short HEAD 2>/dev/null || echo '?')" \
    "$RUNS" "$LARGE_RUNS"
printf "%-9s %-5s %-5s | %9s %9s %7s | %9s %9s %7s | %9s %9s %9s\n" case fmt cores "tl wall" "tl cpu" "tl MB" "hc wall" "hc cpu" "hc MB" \
    "wall x" "cpu x" "mem x"
for cpus in $CORES; do
    for size in $SIZES; do
        runs=$RUNS
        case $size in 12mp*) ;; *) runs=$LARGE_RUNS ;; esac
        for format in $FORMATS; do
            in=$WORK/in/${INPUT[$size]}
            ours=$WORK/out/tessalume.${EXTENSION[$format]}
            theirs=$WORK/out/heif-convert.${EXTENSION[$format]}
            label=$size-$format-${cpus/,/+}
            quality=()
            [ "$format" = jpeg ] && quality=(-q 90)
            ourCommand=("$TOOL" convert "${quality[@]}" "$in" "$ours")
            theirCommand=(heif-convert -q 90 "$in" "$theirs")
            [ -z "$BASELINE" ] || theirCommand=("$BASELINE" convert "${quality[@]}" "$in" "$theirs")
            # Warm-up (page cache, lazy binding), not counted.
            run warmup "$cpus" "${ourCommand[@]}"
            run warmup "$cpus" "${theirCommand[@]}"
            for ((i = 0; i < runs; ++i)); do
                run "$label-tessalume" "$cpus" "${ourCommand[@]}"
                run "$label-heif" "$cpus" "${theirCommand[@]}"
            done
            a=$WORK/times/$label-tessalume
            b=$WORK/times/$label-heif
            tw=$(median 1 "$a") tc=$(median 2 "$a") tm=$(median 3 "$a")
            hw=$(median 1 "$b") hc=$(median 2 "$b") hm=$(median 3 "$b")
            awk -v s="$size" -v f="$format" -v c="$cpus" -v tw="$tw" -v tc="$tc" -v tm="$tm" -v hw="$hw" -v hc="$hc" -v hm="$hm" 'BEGIN {
                printf "%-9s %-5s %-5s | %8.2fs %8.2fs %7.0f | %8.2fs %8.2fs %7.0f | %8.2fx %8.2fx %8.2fx\n",
                    s, f, c, tw, tc, tm / 1024, hw, hc, hm / 1024, hw / tw, hc / tc, hm / tm }'
        done
    done
done
echo
echo "tl: tessalume convert (decoding threads: the cores it may use); hc: heif-convert."
echo "wall x, cpu x: heif-convert's time over tessalume's (above 1: tessalume faster);"
echo "mem x: heif-convert's peak RSS over tessalume's (above 1: tessalume smaller)."
