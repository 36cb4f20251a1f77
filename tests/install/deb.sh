#!/bin/sh
# The Debian packages that `cpack -G DEB` makes of the build tree: what each holds (the
# runtime by sonames, the development files, the box parser's headers under Boxmoor/, no
# RUNPATH, a copyright file, a compressed manual page, the Python module where it is built),
# lintian without errors where lintian is installed, and, as root, an install with apt, the tool,
# a consumer and the Python module run from /usr, and a purge that leaves nothing behind.
set -eu
build=$1
source=$2
for tool in cpack dpkg-deb readelf; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: the Debian packages are not checked"; exit 0; }
done
work=$(mktemp -d)
installed=0
cleanup() {
  [ "$installed" = 0 ] || apt-get -o DPkg::Lock::Timeout=300 purge -y -qq python3-tessalume tessalume libtessalume-dev >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
unset LD_LIBRARY_PATH
fail() { echo "$*" >&2; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
runtime=$(ls "$work"/out/tessalume_*.deb)
development=$(ls "$work"/out/libtessalume-dev_*.deb)
# The Python package is made where the module is built.
python=$(ls "$work"/out/python3-tessalume_*.deb 2>/dev/null || true)
version=$(dpkg-deb -f "$runtime" Version)
dpkg-deb -f "$development" Depends | grep -q "tessalume (= $version)" || fail "libtessalume-dev does not depend on tessalume $version"
if [ -n "$python" ]; then
  dpkg-deb -f "$python" Depends | grep -q "tessalume (= $version)" || fail "python3-tessalume does not depend on tessalume $version"
  dpkg-deb -x "$python" "$work/python"
  module=$(find "$work/python/usr/lib/python3/dist-packages/tessalume" -name '_tessalume*.so')
  test -n "$module" || fail "python3-tessalume lacks the module under /usr/lib/python3/dist-packages"
  test -f "$work/python/usr/lib/python3/dist-packages/tessalume/__init__.py" || fail "python3-tessalume lacks the package's sources"
  test -f "$work/python/usr/share/doc/python3-tessalume/copyright" || fail "python3-tessalume has no copyright file"
  ! readelf -d "$module" | grep -q 'R\(UN\)\?PATH' || fail "the Python module carries a RUNPATH in a /usr package"
  test -z "$(find "$work/runtime" "$work/development" -path '*python*')" || fail "the Python module is also in another package"
fi

dpkg-deb -x "$runtime" "$work/runtime"
dpkg-deb -x "$development" "$work/development"
for file in usr/bin/tessalume usr/share/man/man1/tessalume.1.gz usr/share/doc/tessalume/copyright usr/share/doc/tessalume/LICENSE \
  usr/share/bash-completion/completions/tessalume; do
  test -e "$work/runtime/$file" || fail "tessalume lacks /$file"
done
for library in Tessalume Boxmoor Tessalink; do
  test -n "$(find "$work/runtime/usr/lib" -name "lib$library.so.1")" || fail "tessalume lacks lib$library.so.1"
  test -z "$(find "$work/runtime/usr/lib" -name "lib$library.so")" || fail "tessalume holds the development link lib$library.so"
  test -n "$(find "$work/development/usr/lib" -name "lib$library.so")" || fail "libtessalume-dev lacks lib$library.so"
done
test -f "$work/development/usr/include/Boxmoor/ISOBMFF/ISOBMFF.hpp" || fail "the box parser's headers are not under include/Boxmoor/ISOBMFF"
test ! -e "$work/development/usr/include/ISOBMFF" || fail "a top-level include/ISOBMFF is installed"
test -f "$work/development/usr/share/doc/libtessalume-dev/copyright" || fail "libtessalume-dev has no copyright file"
# Installed into /usr, which the loader searches, no binary carries a RUNPATH.
for file in $(find "$work/runtime" -type f \( -name '*.so.*' -o -path '*/bin/*' \)); do
  ! readelf -d "$file" | grep -q 'R\(UN\)\?PATH' || fail "$file carries a RUNPATH in a /usr package"
done

if command -v lintian >/dev/null; then
  lintian "$runtime" "$development" $python >"$work/lintian.txt" 2>&1 || true
  ! grep '^E:' "$work/lintian.txt" || fail "lintian finds errors"
else
  echo "lintian is not installed: the packages are not checked by it"
fi

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
  echo "not root: the packages are built and checked, not installed"
  exit 0
fi
# Other builds on this machine may run this test at the same time: one at a time installs.
if command -v flock >/dev/null; then
  exec 9>/tmp/tessalume-debian-packages.lock
  flock -w 600 9 || fail "another run of this test holds the package lock"
fi
apt_get() { apt-get -o DPkg::Lock::Timeout=300 -y -qq "$@" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }; }
# A package left by a run that was killed goes first.
dpkg --purge python3-tessalume libtessalume-dev tessalume >/dev/null 2>&1 || true
installed=1
apt_get install --no-install-recommends "$runtime" "$development" $python
[ "$(/usr/bin/tessalume --version)" = "tessalume $version" ] || fail "tessalume --version does not say $version"
/usr/bin/tessalume convert "$source/samples/sample.heic" "$work/photo.jpg"
head -c 3 "$work/photo.jpg" | od -An -tx1 | grep -q 'ff d8 ff' || fail "the installed tool wrote no JPEG"
[ "$(pkg-config --modversion tessalume)" = "$version" ] || fail "pkg-config does not know tessalume $version"
c++ -std=c++17 "$source/tests/install/consumer/main.cpp" -o "$work/consumer" $(pkg-config --cflags --libs tessalume)
"$work/consumer" "$source/samples/sample.heic" "$work/consumer.jpg"
test -s "$work/consumer.jpg"
if [ -n "$python" ]; then
  (cd "$work" && env -u PYTHONPATH /usr/bin/python3 -c "import sys, tessalume; print(tessalume.open(sys.argv[1]).primary.size); tessalume.convert(sys.argv[1], sys.argv[2])" \
    "$source/samples/sample.heic" "$work/python.jpg" >"$work/python.log" 2>&1) || { cat "$work/python.log"; fail "the installed Python module does not convert"; }
  head -c 3 "$work/python.jpg" | od -An -tx1 | grep -q 'ff d8 ff' || fail "the installed Python module wrote no JPEG"
fi
apt_get purge python3-tessalume tessalume libtessalume-dev
installed=0
test ! -e /usr/bin/tessalume || fail "/usr/bin/tessalume is left after the purge"
test -z "$(find /usr/lib /usr/include /usr/share/doc /usr/lib/python3/dist-packages -maxdepth 2 \( -name 'libTessalume*' -o -name Boxmoor -o -name 'tessalume' -o -name 'libtessalume-dev' -o -name 'python3-tessalume' \) 2>/dev/null)" ||
  fail "files are left after the purge"
echo "the Debian packages $version install, run and purge cleanly"
