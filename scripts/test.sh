#!/bin/sh
# Installs the dependencies, builds Tessalume and runs the whole test suite:
#   1. a release build (gcc) and all its tests;
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build (clang) and all its tests, with
#      LeakSanitizer on, so the failure paths of the tests are checked for leaks too;
#   3. a ThreadSanitizer build (clang) and the tests that use threads (their names carry Task,
#      Thread, Concurrent or Parallel);
#   4. a fuzz build (clang, libFuzzer) and a short run of every fuzz target.
# Environment: TESSALUME_SKIP_INSTALL=1 skips the package installation; TESSALUME_JOBS sets the
# build and test parallelism (default: the number of processors); TESSALUME_FUZZ_SECONDS the
# fuzzing time per target (default 8); TESSALUME_STAGES a subset of "release asan tsan fuzz".
# Each stage builds in build/<stage>; the time of every stage is printed at the end.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${TESSALUME_JOBS:-$(nproc)}
stages=${TESSALUME_STAGES:-release asan tsan fuzz}
[ "${TESSALUME_SKIP_INSTALL:-0}" = 1 ] || sh scripts/install-deps.sh

timings=""
started=0
step() {
  printf '\n=== %s ===\n' "$*"
  started=$(date +%s)
}
done_step() {
  timings="$timings$(printf '%-8s %5ss' "$1" $(( $(date +%s) - started )))
"
}
wanted() { case " $stages " in *" $1 "*) return 0 ;; *) return 1 ;; esac }

# Sanitizer reports end the test that raised them; stack traces are symbolized.
symbolizer=$(command -v llvm-symbolizer || ls /usr/bin/llvm-symbolizer-* 2>/dev/null | head -n 1 || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer" TSAN_SYMBOLIZER_PATH="$symbolizer" \
  UBSAN_SYMBOLIZER_PATH="$symbolizer"
lsan_suppressions=$root/scripts/lsan.supp

# LeakSanitizer stops the process it checks with ptrace; some containers forbid that, and then
# every test would fail. Probe once, and say so loudly when leaks cannot be checked here.
leaks=1
probed=0
probe_sanitizers() {
  probed=1
  probe=$(mktemp -d)
  printf '#include <stdlib.h>\nint main(void){ void* volatile p = malloc(7); p = 0; return 0; }\n' >"$probe/leak.c"
  if clang -fsanitize=address -g "$probe/leak.c" -o "$probe/leak" 2>/dev/null; then
    if ! ASAN_OPTIONS=detect_leaks=1 "$probe/leak" 2>&1 | grep -q 'detected memory leaks'; then
      leaks=0
      echo "WARNING: LeakSanitizer does not work here (ptrace not allowed?): leaks are not checked" >&2
    fi
  fi
  rm -rf "$probe"
}
# ThreadSanitizer of clang 14 cannot map its shadow memory when the kernel randomizes mmap
# addresses with more than 28 bits; the TSan tests then run without address randomization.
tsan_runner=""
if [ -r /proc/sys/vm/mmap_rnd_bits ] && [ "$(cat /proc/sys/vm/mmap_rnd_bits)" -gt 28 ] &&
  setarch "$(uname -m)" -R true 2>/dev/null; then
  tsan_runner="setarch $(uname -m) -R"
fi

configure() {
  dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
}
mkdir -p build

if wanted release; then
  step "release build and tests"
  configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build/release -j "$jobs"
  ctest --test-dir build/release --output-on-failure -j "$jobs"
  done_step release
fi

if wanted asan; then
  step "AddressSanitizer + UndefinedBehaviorSanitizer build and tests (leaks checked)"
  CC=clang CXX=clang++ configure build/asan -DCMAKE_BUILD_TYPE=Debug \
    -DTESSALUME_SANITIZE=address,undefined -DTESSALUME_BUILD_BINDING_CSHARP=OFF
  cmake --build build/asan -j "$jobs"
  probe_sanitizers
  ASAN_OPTIONS=detect_leaks=$leaks:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
  LSAN_OPTIONS=suppressions=$lsan_suppressions:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan --output-on-failure -j "$jobs"
  done_step asan
fi

if wanted tsan; then
  step "ThreadSanitizer build and the threaded tests"
  CC=clang CXX=clang++ configure build/tsan -DCMAKE_BUILD_TYPE=Debug \
    -DTESSALUME_SANITIZE=thread -DTESSALUME_BUILD_BINDING_CSHARP=OFF -DTESSALUME_BUILD_TOOLS=OFF
  cmake --build build/tsan -j "$jobs"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    $tsan_runner ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R 'Task|Thread|Concurren|Parallel|TileStage|Repeats'
  done_step tsan
fi

if wanted fuzz; then
  step "fuzz build and a short run of every target"
  CC=clang CXX=clang++ configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALUME_BUILD_FUZZ=ON \
    -DTESSALUME_SANITIZE=address,undefined,fuzzer-no-link \
    -DTESSALUME_BUILD_TESTS=OFF -DTESSALUME_BUILD_BINDING=OFF -DTESSALUME_BUILD_TOOLS=OFF
  cmake --build build/fuzz -j "$jobs" --target tessalume_fuzz
  [ "$probed" = 1 ] || probe_sanitizers
  ASAN_OPTIONS=detect_leaks=$leaks:allocator_may_return_null=0 \
    sh fuzz/run.sh build/fuzz "${TESSALUME_FUZZ_SECONDS:-8}" "$jobs"
  done_step fuzz
fi

printf '\n=== all tests passed ===\n%s' "$timings"
