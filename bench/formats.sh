#!/usr/bin/env bash
# TIFF and WebP at 12 megapixels: tessalume convert beside the peers that write those formats
# from HEIC, ImageMagick's convert and vips (both read HEIC through libheif). Debian's
# heif-convert writes only JPEG, PNG and Y4M, so it has no row here (bench/compare.sh times it
# on JPEG and PNG). Per row and tool: median wall time, CPU time (user + sys) and peak RSS over
# RUNS runs, the tools taking turns run by run after a warm-up of each, the file's size, and
# each peer's wall time over tessalume's. On all cores and on two (taskset -c 0,1).
#
#     bench/formats.sh                          # builds into $BUILD_DIR, works in $WORK_DIR
#     TOOL=build/bench/tools/tessalume RUNS=5 CORES=all bench/formats.sh
#     ROWS="tiff-deflate webp-lossless" bench/formats.sh
#     BASELINE=/other/build/tools/tessalume bench/formats.sh   # before/after: that tessalume
#                                           # as the only peer, with the same options
#
# Run by hand, not by the test suite; the results of the last run are in bench/RESULTS.md.
set -euo pipefail
. "$(dirname "$0")/timing.sh"

SOURCE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-/tmp/tessalume-bench-build}
WORK=${WORK_DIR:-/tmp/tessalume-bench-formats}
RUNS=${RUNS:-5}
CORES=${CORES:-"all 0,1"}
ROWS=${ROWS:-"tiff-deflate tiff-lzw webp-q90 webp-lossless"}
BASELINE=${BASELINE:-}
CORPUS_PHOTO=${CORPUS_PHOTO:-$SOURCE/../shared/corpus/autumn_1440x960.heic}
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
    [ -f "$WORK/in/real-photo-12mp.heic" ] || "$MAKE_INPUTS" "$WORK/in" "$CORPUS_PHOTO" >/dev/null
    INPUTS=${INPUTS:-"photo-12mp real-photo-12mp"}
else
    [ -f "$WORK/in/photo-12mp.heic" ] || "$MAKE_INPUTS" "$WORK/in" >/dev/null
    INPUTS=${INPUTS:-photo-12mp}
fi
[ -x "$MAGICK" ] && "$MAGICK" -list format 2>/dev/null | grep ' HEIC\*\? .*r' >/dev/null || MAGICK=  # grep -q would end convert early, which pipefail counts as a failure
VIPS=$(command -v vips || true)

# commands ROW IN OUT-STEM: sets TL (tessalume's command) and PEERS (names) with PEER_<name>
# (each peer's command, as one string word-split on use) for that row; EXT is the extension.
commands() {
    local row=$1 in=$2 out=$3
    PEERS=()
    case $row in
    tiff-deflate)
        EXT=tif TL=("$TOOL" convert "$in" "$out-tl.tif")
        PEER_magick="$MAGICK $in -compress zip $out-magick.tif"
        PEER_vips="$VIPS copy $in $out-vips.tif[compression=deflate,predictor=horizontal]"
        ;;
    tiff-lzw)
        EXT=tif TL=("$TOOL" convert --tiff-compression lzw "$in" "$out-tl.tif")
        PEER_magick="$MAGICK $in -compress lzw $out-magick.tif"
        PEER_vips="$VIPS copy $in $out-vips.tif[compression=lzw,predictor=horizontal]"
        ;;
    webp-q90)
        EXT=webp TL=("$TOOL" convert -q 90 "$in" "$out-tl.webp")
        PEER_magick="$MAGICK $in -quality 90 $out-magick.webp"
        PEER_vips="$VIPS copy $in $out-vips.webp[Q=90]"
        ;;
    webp-lossless)
        EXT=webp TL=("$TOOL" convert --lossless "$in" "$out-tl.webp")
        PEER_magick="$MAGICK $in -define webp:lossless=true $out-magick.webp"
        PEER_vips="$VIPS copy $in $out-vips.webp[lossless]"
        ;;
    *) echo "unknown row $row" >&2 && exit 2 ;;
    esac
    if [ -n "$BASELINE" ]; then
        PEER_baseline="$BASELINE ${TL[*]:1}"
        PEER_baseline=${PEER_baseline/-tl.$EXT/-baseline.$EXT}
        PEERS=(baseline)
        return
    fi
    [ -z "$MAGICK" ] || PEERS+=(magick)
    [ -z "$VIPS" ] || PEERS+=(vips)
}

# line CASE CORES ROW TOOL LABEL FILE [TESSALUME-LABEL]
line() {
    local times=$WORK/times/$5 ratio=""
    [ -z "${7:-}" ] || ratio=$(awk -v a="$(median 1 "$times")" -v b="$(median 1 "$WORK/times/$7")" 'BEGIN { printf "%.2fx", a / b }')
    awk -v c="$1" -v p="$2" -v r="$3" -v t="$4" -v w="$(median 1 "$times")" -v u="$(median 2 "$times")" -v m="$(median 3 "$times")" \
        -v s="$(stat -c %s "$6")" -v x="$ratio" 'BEGIN {
        printf "%-15s %-5s %-13s %-9s | %7.2fs %7.2fs %6.0f MB | %10d bytes | %s\n", c, p, r, t, w, u, m / 1024, s, x }'
}

printf "Machine: %s cores (%s), %s\n" "$(nproc)" "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')" "$(date -u '+%Y-%m-%d %H:%M UTC')"
printf "tessalume %s; ImageMagick %s; vips %s; libheif %s; medians of %s alternating runs after a warm-up\n" \
    "$(git -C "$SOURCE" rev-parse --short HEAD 2>/dev/null || echo '?')" \
    "$([ -z "$MAGICK" ] && echo absent || "$MAGICK" -version | sed -n '1s/^Version: ImageMagick \([^ ]*\).*/\1/p')" \
    "$([ -z "$VIPS" ] && echo absent || "$VIPS" --version | sed 's/^vips-//')" \
    "$(dpkg-query -W -f='${Version}' libheif1 2>/dev/null || echo '?')" "$RUNS"
[ -z "$BASELINE" ] || printf "baseline: %s with the same options\n" "$BASELINE"
echo
printf "%-15s %-5s %-13s %-9s | %8s %8s %9s | %16s | %s\n" input cores row tool wall cpu peak size "wall over tessalume's"
for cpus in $CORES; do
    for name in $INPUTS; do
        for row in $ROWS; do
            in=$WORK/in/$name.heic
            out=$WORK/out/$name-$row
            commands "$row" "$in" "$out"
            label=$name-$row-${cpus/,/+}
            run warmup "$cpus" "${TL[@]}"
            for peer in "${PEERS[@]}"; do
                command=PEER_$peer
                # shellcheck disable=SC2086  # each peer's command is one string of words without spaces inside
                run warmup "$cpus" ${!command}
            done
            for ((i = 0; i < RUNS; ++i)); do
                run "$label-tessalume" "$cpus" "${TL[@]}"
                for peer in "${PEERS[@]}"; do
                    command=PEER_$peer
                    # shellcheck disable=SC2086
                    run "$label-$peer" "$cpus" ${!command}
                done
            done
            line "$name" "$cpus" "$row" tessalume "$label-tessalume" "$out-tl.$EXT"
            for peer in "${PEERS[@]}"; do
                line "$name" "$cpus" "$row" "$peer" "$label-$peer" "$out-$peer.$EXT" "$label-tessalume"
            done
        done
    done
done
