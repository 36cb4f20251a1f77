#!/bin/sh
# Installs the dependencies, builds Tessalume and runs the whole test suite:
# a release build, a sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer),
# a ThreadSanitizer build of the threaded tests, and a short run of every fuzz target.
# Set TESSALUME_SKIP_INSTALL=1 to skip the package installation.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
[ "${TESSALUME_SKIP_INSTALL:-0}" = 1 ] || scripts/install-deps.sh

step() { printf '\n=== %s ===\n' "$*"; }

step "release build and tests"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

step "AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
CC=clang CXX=clang++ cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTESSALUME_SANITIZE=address,undefined -DTESSALUME_BUILD_BINDING_CSHARP=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

step "ThreadSanitizer build of the threaded tests"
CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTESSALUME_SANITIZE=thread -DTESSALUME_BUILD_BINDING_CSHARP=OFF >/dev/null
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R 'Task|Thread|Concurren|Parallel'

if [ -f fuzz/CMakeLists.txt ]; then
  step "short fuzz runs"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSALUME_BUILD_FUZZ=ON -DTESSALUME_BUILD_TESTS=OFF -DTESSALUME_BUILD_BINDING=OFF -DTESSALUME_BUILD_TOOLS=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs"
  "$root/fuzz/run.sh" build/fuzz "${TESSALUME_FUZZ_SECONDS:-8}"
fi

step "all tests passed"
