#!/bin/sh
# Installs what building, testing and running Tessalume needs on Debian 12 (run as root).
set -eu
export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential g++ cmake ninja-build pkg-config \
  libavcodec-dev libavutil-dev libswscale-dev libjpeg-dev libpng-dev libdeflate-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  clang libclang-rt-14-dev llvm \
  mono-mcs mono-runtime swig \
  ca-certificates >/dev/null
