#!/bin/sh
# Installs the build tree into a temporary prefix, builds the consumer project against it in
# both ways (and once with the plain compiler line that the README gives), and converts the
# bundled sample with each consumer and with the installed tool. Nothing is told where the
# libraries are at run time: the installed files find each other from wherever they lie.
set -eu
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH
cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(dirname "$(find "$work/prefix" -name tessalume.pc)")/..
libdir=$(cd "$libdir" && pwd)

# Every installed library and the tool carry a run path relative to their own place.
for file in "$libdir"/libTessalume.so "$libdir"/libTessalink.so "$work/prefix/bin/tessalume"; do
  [ -e "$file" ] || continue
  runpath=$(readelf -d "$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\].*/\1/p')
  case "$runpath" in
    '$ORIGIN'*) ;;
    *) echo "$file: RUNPATH '$runpath' is not relative to \$ORIGIN" >&2; exit 1 ;;
  esac
done

# The box parser's headers lie under include/Boxmoor/, not in a top-level ISOBMFF/.
test -f "$work/prefix/include/Boxmoor/ISOBMFF/ISOBMFF.hpp"
test ! -e "$work/prefix/include/ISOBMFF"
test -f "$(find "$work/prefix" -path '*/doc/tessalume/LICENSE')"

PKG_CONFIG_PATH="$libdir/pkgconfig" cmake -S "$source/tests/install/consumer" -B "$work/consumer" \
  -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# The README's line for a prefix outside the linker's search path.
c++ -std=c++17 "$source/tests/install/consumer/main.cpp" -o "$work/consumer/consumer_plain" \
  $(pkg-config --cflags --libs tessalume) -Wl,-rpath,"$(pkg-config --variable=libdir tessalume)"
for consumer in consumer_cmake consumer_pkgconfig consumer_plain; do
  "$work/consumer/$consumer" "$source/samples/sample.heic" "$work/$consumer.jpg"
  test -s "$work/$consumer.jpg"
  status=0
  "$work/consumer/$consumer" "$work/missing.heic" "$work/missing.jpg" 2>/dev/null || status=$?
  [ "$status" -eq 3 ] || { echo "$consumer: a missing input gave status $status, not HEIC::Error's FileNotFound" >&2; exit 1; }
done
if [ -x "$work/prefix/bin/tessalume" ]; then
  "$work/prefix/bin/tessalume" convert "$source/samples/sample.heic" "$work/tool.jpg"
  test -s "$work/tool.jpg"
  # The tool comes with its manual page and its bash completion.
  manual=$(find "$work/prefix" -path '*/man1/tessalume.1')
  test -s "$manual"
  test -s "$(find "$work/prefix" -path '*/bash-completion/completions/tessalume')"
  if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$manual" 2>&1)
    [ -z "$warnings" ] || { echo "$manual: $warnings" >&2; exit 1; }
  fi
fi
echo "installed package works through CMake and pkg-config, and the tool runs, from $work/prefix"
