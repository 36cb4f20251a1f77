#!/bin/sh
# Each input of a run is opened once to read its kind when the jobs are made and once to be
# converted: the estimate that shares memory out and the conversion read the same opened,
# parsed file. Counted with strace over single files, batches, thumbnails, --strict and -j.
#   sh tests/tool/opens.sh TESSALUME SAMPLE.heic
set -eu
tool=$1
sample=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
if ! command -v strace >/dev/null 2>&1 || ! strace -f -e trace=openat -o /dev/null true >/dev/null 2>&1; then
  echo "strace cannot trace here: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$sample" a.heic
cp "$sample" b.heic
cp "$sample" c.heic
mkdir out
failed=0

# check WHAT ARGUMENTS...: runs the tool under strace and counts the opens of each input.
check() {
  what=$1
  shift
  rm -rf out/*
  # LeakSanitizer cannot work in a traced process; the other tool tests check for leaks.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    strace -f -qq -e trace=openat,open -o trace.txt "$tool" "$@" >/dev/null 2>err.txt ||
    { echo "FAIL $what: the run failed: $(tail -n 3 err.txt)"; failed=1; return; }
  for input in a.heic b.heic c.heic; do
    case " $* " in *" $input "*) ;; *) continue ;; esac
    opens=$(grep -c "\"[^\"]*$input\"" trace.txt || true)
    if [ "$opens" -ne 2 ]; then
      echo "FAIL $what: $input opened $opens times, not 2"
      failed=1
    fi
  done
}

check "one file" convert -o out a.heic
check "one file, strict" convert --strict -o out a.heic
check "one file to PNG" convert -f png -o out a.heic
check "a batch" convert -o out a.heic b.heic c.heic
check "a batch on two workers" convert -j 2 -o out a.heic b.heic c.heic
check "a batch, strict, one worker" convert --strict -j 1 -o out a.heic b.heic c.heic
check "thumbnails" thumbnail -o out a.heic b.heic
exit $failed
