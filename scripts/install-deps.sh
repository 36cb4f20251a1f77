#!/bin/sh
# Installs what Tessalume needs on Debian 12 (run as root, or with sudo):
#   sh scripts/install-deps.sh          everything: building, testing, fuzzing, the C# binding
#   sh scripts/install-deps.sh build    only what building the library and the tool needs
# apt's own progress is shown. When another apt or dpkg holds the package manager's lock (an
# unattended upgrade on a fresh machine), this waits for it, up to 10 minutes, instead of failing.
set -eu
export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
set_name=${1:-all}

# swig and mono build Tessalink.dll, the C# half of the binding, which is built by default.
build="build-essential g++ cmake ninja-build pkg-config
  libavcodec-dev libavutil-dev libswscale-dev libjpeg-dev libpng-dev libdeflate-dev libexpat1-dev ca-certificates
  libtiff-dev libwebp-dev liblcms2-dev
  swig mono-mcs mono-runtime
  python3-dev pybind11-dev"
# dpkg-dev and lintian: the Debian packages' test (cpack -G DEB).
testing="libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev llvm
  groff-base procps libimage-exiftool-perl dpkg-dev lintian
  python3-pytest python3-pil python3-numpy
  libheif-examples imagemagick"
case $set_name in
  build) packages=$build ;;
  all) packages="$build $testing" ;;
  *) echo "usage: $0 [build|all]" >&2; exit 2 ;;
esac

wait_seconds=600
# apt-get waits for the dpkg lock itself; the lock of the package lists it does not, so the
# update is retried while another process holds it.
apt_get() {
  $SUDO apt-get -o DPkg::Lock::Timeout=$wait_seconds "$@"
}
update_lists() {
  waited=0
  while :; do
    if output=$(apt_get update 2>&1); then
      printf '%s\n' "$output" | tail -n 3
      return 0
    fi
    case $output in
      *"Could not get lock"*|*"Unable to lock"*|*"is held by process"*)
        if [ "$waited" -ge "$wait_seconds" ]; then
          printf '%s\n' "$output" >&2
          return 1
        fi
        [ "$waited" -eq 0 ] && echo "Waiting for another package manager to finish ..."
        sleep 5
        waited=$((waited + 5)) ;;
      *)
        printf '%s\n' "$output" >&2
        return 1 ;;
    esac
  done
}

echo "Updating the package lists ..."
update_lists
echo "Installing: $(echo $packages)"
# shellcheck disable=SC2086 # one word a package
apt_get install -y --no-install-recommends $packages
