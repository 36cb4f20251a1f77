#!/bin/sh
# Runs every fuzz target of a fuzz build for SECONDS each and fails on any crash, leak, hang
# or excessive allocation. Usage: fuzz/run.sh BUILD_DIR SECONDS [PARALLEL]
#   BUILD_DIR  a build configured as fuzz/CMakeLists.txt says (scripts/test.sh uses build/fuzz)
#   SECONDS    fuzzing time per target
#   PARALLEL   how many targets run at once (default 1)
# Each target first replays the inputs of fuzz/regressions/<target>/ (crashes found before),
# then fuzzes from its growing corpus (BUILD_DIR/fuzz/corpus/<target>), the seeds that the
# build wrote (BUILD_DIR/fuzz/seeds/) and ../shared/corpus when it is there (TESSALUME_CORPUS_DIR
# names another place). Findings are written to BUILD_DIR/fuzz/findings/; logs to
# BUILD_DIR/fuzz/logs/.
set -eu
if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS [PARALLEL]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=$2
parallel=${3:-1}
shared_corpus=${TESSALUME_CORPUS_DIR:-$here/../../shared/corpus}
bin=$build/fuzz
mkdir -p "$bin/logs" "$bin/findings"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# target, seed set, longest input, per-input time limit in seconds. The structured seeds are
# the HEIF ones and the hostile files derived from the corpus.
targets="
fuzz_parse_boxes heif 262144 20
fuzz_open_file heif 262144 20
fuzz_convert_file heif 131072 30
fuzz_convert_structured structured 131072 30
fuzz_imaging imaging 8192 20
fuzz_wide_pixels imaging 65536 20
fuzz_edit_exif exif 131072 20
fuzz_read_gain_map exif 16384 20
fuzz_track_frames heif 65536 20
"

run_target() {
  name=$1 seeds=$2 max_len=$3 timeout=$4
  exe=$bin/$name
  log=$bin/logs/$name.log
  corpus=$bin/corpus/$name
  mkdir -p "$corpus"
  : >"$log"
  regressions=$here/regressions/$name
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    if ! "$exe" -timeout="$timeout" -rss_limit_mb=2048 -malloc_limit_mb=1024 "$regressions"/* >>"$log" 2>&1; then
      echo "FAIL $name: a known regression input fails again (see $log)"
      return 1
    fi
  fi
  dictionary=$here/heif.dict
  [ "$seeds" = exif ] && dictionary=$here/exif.dict
  set -- "$corpus"
  [ -d "$bin/seeds/$seeds" ] && set -- "$@" "$bin/seeds/$seeds"
  if [ "$seeds" = structured ]; then
    for set in heif hostile; do [ -d "$bin/seeds/$set" ] && set -- "$@" "$bin/seeds/$set"; done
  fi
  if [ "$seeds" != imaging ] && [ "$seeds" != exif ] && [ -d "$shared_corpus" ]; then set -- "$@" "$shared_corpus"; fi
  if "$exe" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -malloc_limit_mb=1024 \
      -max_len="$max_len" -dict="$dictionary" -print_final_stats=1 \
      -artifact_prefix="$bin/findings/$name-" "$@" >>"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    size=$(ls "$corpus" | wc -l)
    echo "ok   $name: ${runs:-?} runs in ${seconds}s, corpus of $size inputs"
  else
    echo "FAIL $name: see $log; the input is in $bin/findings/"
    grep -m 3 -E 'ERROR|SUMMARY|runtime error|Assertion|abort|deadly' "$log" | sed 's/^/     /' || true
    return 1
  fi
}

status=0
pids=""
running=0
list=$(mktemp)
echo "$targets" | while read -r name seeds max_len timeout; do
  if [ -n "$name" ] && [ -x "$bin/$name" ]; then echo "$name $seeds $max_len $timeout"; fi
done >"$list"
if [ ! -s "$list" ]; then
  echo "no fuzz targets in $bin" >&2
  rm -f "$list"
  exit 1
fi
results=$(mktemp -d)
while read -r name seeds max_len timeout; do
  ( if run_target "$name" "$seeds" "$max_len" "$timeout"; then :; else echo fail >"$results/$name"; fi ) &
  pids="$pids $!"
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait
    pids=""
    running=0
  fi
done <"$list"
wait
rm -f "$list"
if [ -n "$(ls -A "$results")" ]; then status=1; fi
rm -rf "$results"
exit $status
