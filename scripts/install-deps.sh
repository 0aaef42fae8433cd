#!/usr/bin/env bash
# Installs with apt-get what is missing for building the programs: the
# compiler, CMake, Ninja and Google Highway's headers (SIMD). With --tests,
# also what the tests, benchmarks and fuzz targets need: GoogleTest, Google
# Benchmark, the test oracles (eccodes tools, PROJ with python3-pyproj,
# GrADS), strace, and clang with its fuzzing runtime.
#   install-deps.sh [--tests]
set -euo pipefail
packages=(build-essential cmake ninja-build libhwy-dev)
case ${1:-} in
  "") ;;
  --tests)
    packages+=(libgtest-dev libgmock-dev libbenchmark-dev libeccodes-tools proj-bin python3-pyproj grads
               clang libclang-rt-14-dev strace) ;;
  *) echo "usage: install-deps.sh [--tests]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
