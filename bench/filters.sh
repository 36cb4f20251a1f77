#!/usr/bin/env bash
# What --srgb and --max-side cost over a plain conversion: 12 and 200 megapixel Display P3
# photos to JPEG at quality 90, plain,
# converted to sRGB, and scaled down to a longer side of 2048 and of 1024. Beside each,
# the same steps of the peers where they are installed: vips (vips copy, icc_transform to
# sRGB, vipsthumbnail -s) and ImageMagick's convert (-profile sRGB, -resize), each peer's
# step set against its own plain conversion. Per row and tool: median wall time, CPU time
# (user + sys) and peak RSS over the runs, the tools taking turns run by run after a warm-up
# of each, and the step's wall time over the same tool's plain conversion.
# The photos are bench_make-inputs' real-photo-12mp-p3 and real-photo-200mp-p3, whose tiles are
# cut from the corpus photo autumn_1440x960.heic and each coded on its own; without the corpus,
# photo-12mp-p3 and photo-200mp-p3, whose tiles are all one picture, which the plain conversion
# decodes once and the scaling and sRGB steps decode per tile (so their cost shows larger).
#
#     bench/filters.sh                          # builds into $BUILD_DIR, works in $WORK_DIR
#     TOOL=build/bench/tools/tessalume RUNS=5 LARGE_RUNS=3 bench/filters.sh
#     SIZES=12mp CORES=all bench/filters.sh
#
# ImageMagick holds a 200-megapixel picture at 8 bytes a sample (over 6 GB) and takes minutes,
# so it runs at 12 MP only unless MAGICK_LARGE=1.
# Run by hand, not by the test suite; the results of the last run are in bench/RESULTS.md.
set -euo pipefail
. "$(dirname "$0")/timing.sh"

SOURCE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-/tmp/tessalume-bench-build}
WORK=${WORK_DIR:-/tmp/tessalume-bench-filters}
RUNS=${RUNS:-5}              # 12 MP
LARGE_RUNS=${LARGE_RUNS:-3}  # 200 MP
SIZES=${SIZES:-"12mp 200mp"}
CORES=${CORES:-"all 0,1"}
STEPS=${STEPS:-"plain srgb side-2048 side-1024"}
CORPUS_PHOTO=${CORPUS_PHOTO:-$SOURCE/../shared/corpus/autumn_1440x960.heic}
MAGICK_LARGE=${MAGICK_LARGE:-0}
MAGICK=/usr/bin/convert  # the real ImageMagick, whatever else is first on PATH

if [ -z "${TOOL:-}" ]; then
    cmake -S "$SOURCE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALUME_BUILD_BENCH=ON \
        -DTESSALUME_BUILD_TESTS=ON -DTESSALUME_BUILD_BINDING=OFF >/dev/null
    cmake --build "$BUILD" --target tessalume bench_make-inputs >/dev/null
    TOOL=$BUILD/tools/tessalume
fi
MAKE_INPUTS=${MAKE_INPUTS:-$(dirname "$(dirname "$TOOL")")/bench/bench_make-inputs}
mkdir -p "$WORK/in" "$WORK/out" "$WORK/times"
rm -f "$WORK/times/"*
if [ -f "$CORPUS_PHOTO" ]; then
    [ -f "$WORK/in/real-photo-200mp-p3.heic" ] || "$MAKE_INPUTS" "$WORK/in" "$CORPUS_PHOTO" >/dev/null
    PREFIX=real-photo
else
    [ -f "$WORK/in/photo-200mp-p3.heic" ] || "$MAKE_INPUTS" "$WORK/in" >/dev/null
    PREFIX=photo
fi
[ -x "$MAGICK" ] && "$MAGICK" -list format 2>/dev/null | grep ' HEIC\*\? .*r' >/dev/null || MAGICK=  # grep -q would end convert early, which pipefail counts as a failure
VIPS=$(command -v vips || true)
VIPSTHUMBNAIL=$(command -v vipsthumbnail || true)
# The sRGB profile that tessalume writes, for ImageMagick's -profile.
"$TOOL" convert --srgb "$WORK/in/$PREFIX-12mp-p3.heic" "$WORK/out/profile.png"
SRGB_PROFILE=$WORK/sRGB.icc
[ -z "$MAGICK" ] || "$MAGICK" "$WORK/out/profile.png" "$SRGB_PROFILE"

# command TOOL STEP IN OUT: prints the command, one word a line (no word holds a space).
command_of() {
    local tool=$1 step=$2 in=$3 out=$4
    case $tool-$step in
    tessalume-plain) echo "$TOOL convert -q 90 $in $out" ;;
    tessalume-srgb) echo "$TOOL convert --srgb -q 90 $in $out" ;;
    tessalume-side-*) echo "$TOOL convert --max-side ${step#side-} -q 90 $in $out" ;;
    vips-plain) echo "$VIPS copy $in $out[Q=90]" ;;
    vips-srgb) echo "$VIPS icc_transform $in $out[Q=90] srgb" ;;
    vips-side-*) echo "$VIPSTHUMBNAIL $in -s ${step#side-} -o $out[Q=90]" ;;
    magick-plain) echo "$MAGICK $in -quality 90 $out" ;;
    magick-srgb) echo "$MAGICK $in -profile $SRGB_PROFILE -quality 90 $out" ;;
    magick-side-*) echo "$MAGICK $in -resize ${step#side-}x${step#side-} -quality 90 $out" ;;
    esac
}

# run LABEL CPUS COMMAND...: one run, recorded under LABEL; a tessalume that did not convert
# (say, a profile it cannot read) times nothing worth timing.
run() {
    time_once "${@:2}"
    if [[ "${*:3}" == "$TOOL "* ]] && grep -q "Warning" "$WORK/stderr.out"; then
        echo "warned: ${*:3}" >&2 && cat "$WORK/stderr.out" >&2 && exit 1
    fi
    record "$1"
}

printf "Machine: %s cores (%s), %s\n" "$(nproc)" "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')" "$(date -u '+%Y-%m-%d %H:%M UTC')"
printf "inputs: %s-12mp-p3, %s-200mp-p3\n" "$PREFIX" "$PREFIX"
printf "tessalume %s; vips %s; ImageMagick %s; medians of %s (12 MP) or %s (200 MP) alternating runs after a warm-up\n\n" \
    "$(git -C "$SOURCE" rev-parse --short HEAD 2>/dev/null || echo '?')" \
    "$([ -z "$VIPS" ] && echo absent || "$VIPS" --version | sed 's/^vips-//')" \
    "$([ -z "$MAGICK" ] && echo absent || "$MAGICK" -version | sed -n '1s/^Version: ImageMagick \([^ ]*\).*/\1/p')" "$RUNS" "$LARGE_RUNS"
printf "%-6s %-5s %-10s %-9s | %8s %8s %9s | %12s | %s\n" input cores step tool wall cpu peak output "wall over its plain"
for cpus in $CORES; do
    for size in $SIZES; do
        in=$WORK/in/$PREFIX-$size-p3.heic
        runs=$RUNS tools=(tessalume)
        [ "$size" = 12mp ] || runs=$LARGE_RUNS
        [ -z "$VIPS" ] || [ -z "$VIPSTHUMBNAIL" ] || tools+=(vips)
        [ -z "$MAGICK" ] || { [ "$size" != 12mp ] && [ "$MAGICK_LARGE" != 1 ]; } || tools+=(magick)
        for step in $STEPS; do
            for tool in "${tools[@]}"; do
                # shellcheck disable=SC2046  # the command's words hold no spaces
                run warmup "$cpus" $(command_of "$tool" "$step" "$in" "$WORK/out/$tool-$step.jpg")
            done
            for ((i = 0; i < runs; ++i)); do
                for tool in "${tools[@]}"; do
                    # shellcheck disable=SC2046
                    run "$size-${cpus/,/+}-$tool-$step" "$cpus" $(command_of "$tool" "$step" "$in" "$WORK/out/$tool-$step.jpg")
                done
            done
            for tool in "${tools[@]}"; do
                times=$WORK/times/$size-${cpus/,/+}-$tool-$step
                plain=$WORK/times/$size-${cpus/,/+}-$tool-plain
                dimensions=$(exiftool -s3 -ImageSize "$WORK/out/$tool-$step.jpg" 2>/dev/null || echo '?')
                awk -v s="$size" -v c="$cpus" -v p="$step" -v t="$tool" -v w="$(median 1 "$times")" -v u="$(median 2 "$times")" \
                    -v m="$(median 3 "$times")" -v d="$dimensions" -v b="$( [ -f "$plain" ] && median 1 "$plain" || echo 0)" 'BEGIN {
                    printf "%-6s %-5s %-10s %-9s | %7.2fs %7.2fs %6.0f MB | %12s | %s\n", s, c, p, t, w, u, m / 1024, d,
                        (b > 0 && p != "plain") ? sprintf("%.2fx", w / b) : "" }'
            done
        done
    done
done
