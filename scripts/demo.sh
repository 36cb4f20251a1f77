#!/bin/sh
# The main job in one command, on a fresh Debian 12 machine (as root): installs what building
# the library and the tool needs (and nothing for the tests), builds them, and converts the
# bundled sample photo to JPEG, turned upright, with its colour profile. The progress of the
# installation and of the build is shown as it goes.
# Set TESSALUME_SKIP_INSTALL=1 to skip the package installation.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
if [ "${TESSALUME_SKIP_INSTALL:-0}" != 1 ]; then
  echo "== Installing the packages that the build needs"
  sh scripts/install-deps.sh build
fi

build="$root/build/demo"
echo
echo "== Building Tessalume and the tessalume tool in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTESSALUME_BUILD_TESTS=OFF -DTESSALUME_BUILD_BINDING=OFF
cmake --build "$build" -j "$(nproc)" --target tessalume

output="$root/build/demo/sample.jpg"
echo
echo "== Converting samples/sample.heic"
"$build/tools/tessalume" convert -v samples/sample.heic "$output"
echo
"$build/tools/tessalume" info samples/sample.heic
echo
echo "Converted samples/sample.heic to JPEG: $output"
echo "Convert your own photos with: $build/tools/tessalume convert PHOTO.heic PHOTO.jpg"
