#!/bin/sh
# Each input that is converted is opened once: the estimate that shares memory out and the
# conversion read the same opened, parsed file, and making the jobs only looks at a file named
# as HEIF (stat). A batch member that is not named as HEIF is opened once more, for its first
# bytes, since whether it is an input at all must be known before outputs are claimed. Counted
# by an LD_PRELOAD shim (OpenLog.c) over single files, batches, -r, --all, --frames,
# thumbnails, --strict and -j.
#   sh tests/tool/opens.sh TESSALUME SAMPLE.heic OPENLOG.so [CORPUS]
set -eu
tool=$1
sample=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
shim=$3
corpus=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p in/sub out
cp "$sample" a.heic
cp "$sample" b.heic
cp "$sample" c.heic
cp "$sample" in/d.heic
cp "$sample" in/sub/e.heif
# A HEIF file by its content only, and a sidecar that is passed over.
cp "$sample" photo.jpg
echo "a text file beside the photos" > notes.txt
failed=0

# check WHAT "NAME=OPENS..." ARGUMENTS...: runs the tool with the shim and counts the opens of
# each named input (by the end of its path).
check() {
  what=$1
  expected=$2
  shift 2
  rm -rf out/* log.txt
  # The sanitizers' runtimes come first in an instrumented tool; the shim is only passed through.
  TESSALUME_OPEN_LOG="$work/log.txt" LD_PRELOAD="$shim" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    "$tool" "$@" >/dev/null 2>err.txt ||
    { echo "FAIL $what: the run failed: $(tail -n 3 err.txt)"; failed=1; return; }
  if [ ! -s log.txt ]; then
    echo "FAIL $what: the shim logged nothing (LD_PRELOAD not honoured)"
    failed=1
    return
  fi
  for pair in $expected; do
    name=${pair%=*}
    want=${pair#*=}
    opens=$(grep -c "/*$name\$" log.txt || true)
    if [ "$opens" -ne "$want" ]; then
      echo "FAIL $what: $name opened $opens times, not $want"
      failed=1
    fi
  done
}

check "one file" "a.heic=1" convert -o out a.heic
check "one file, named output" "a.heic=1" convert a.heic out/a.jpg
check "one file, strict" "a.heic=1" convert --strict -o out a.heic
check "one file to PNG" "a.heic=1" convert -f png -o out a.heic
check "a batch" "a.heic=1 b.heic=1 c.heic=1" convert -o out a.heic b.heic c.heic
check "a batch on two workers" "a.heic=1 b.heic=1 c.heic=1" convert -j 2 -o out a.heic b.heic c.heic
check "a batch, strict, one worker" "a.heic=1 b.heic=1 c.heic=1" convert --strict -j 1 -o out a.heic b.heic c.heic
check "a directory with -r" "in/d.heic=1 sub/e.heif=1" convert -r -o out in
check "every image" "a.heic=1" convert --all -o out a.heic
check "frames of a file without a track" "a.heic=1" convert --frames -o out a.heic
check "thumbnails" "a.heic=1 b.heic=1" thumbnail -o out a.heic b.heic
check "a batch with a HEIF file by its content and a sidecar" "a.heic=1 photo.jpg=2 notes.txt=1" convert -o out a.heic photo.jpg notes.txt
check "info" "a.heic=1 b.heic=1" info a.heic b.heic
if [ -n "$corpus" ] && [ -f "$corpus/bird_burst.heic" ]; then
  cp "$corpus/bird_burst.heic" burst.heic
  check "frames of a burst with a track" "burst.heic=1" convert --frames -o out burst.heic
  check "frames beside every image" "burst.heic=1" convert --frames --all -o out burst.heic
fi
exit $failed
