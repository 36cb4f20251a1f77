#!/bin/sh
# Installs the build tree into a temporary prefix, builds the consumer project against it in
# both ways, and converts the bundled sample with each consumer.
set -eu
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(dirname "$(find "$work/prefix" -name tessalume.pc)")
PKG_CONFIG_PATH="$libdir" cmake -S "$source/tests/install/consumer" -B "$work/consumer" \
  -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
for consumer in consumer_cmake consumer_pkgconfig; do
  LD_LIBRARY_PATH="$work/prefix/lib:$libdir/.." "$work/consumer/$consumer" "$source/samples/sample.heic" "$work/$consumer.jpg"
  test -s "$work/$consumer.jpg"
done
echo "installed package works through CMake and pkg-config"
