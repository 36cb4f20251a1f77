#!/bin/sh
# The main job in one command, on a fresh Debian 12 machine (as root): installs what the build
# needs, builds the library and the tessalume tool, and converts the bundled sample photo to
# JPEG, turned upright, with its colour profile.
# Set TESSALUME_SKIP_INSTALL=1 to skip the package installation.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
[ "${TESSALUME_SKIP_INSTALL:-0}" = 1 ] || sh scripts/install-deps.sh

build="$root/build/demo"
echo "Building Tessalume and the tessalume tool in $build ..."
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTESSALUME_BUILD_TESTS=OFF -DTESSALUME_BUILD_BINDING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tessalume >/dev/null

output="$root/build/demo/sample.jpg"
"$build/tools/tessalume" convert samples/sample.heic "$output"
echo
"$build/tools/tessalume" info samples/sample.heic
echo
echo "Converted samples/sample.heic to JPEG: $output"
echo "Convert your own photos with: $build/tools/tessalume convert PHOTO.heic PHOTO.jpg"
