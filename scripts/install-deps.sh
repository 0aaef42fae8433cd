#!/usr/bin/env bash
# Installs the build tools, Google Highway (SIMD), the test oracles (eccodes,
# PROJ, GrADS), strace, and clang with its fuzzing runtime with apt-get.
set -euo pipefail
packages=(build-essential cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev libhwy-dev
          libeccodes-tools proj-bin python3-pyproj grads clang libclang-rt-14-dev strace)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
