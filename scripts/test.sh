#!/usr/bin/env bash
# Builds everything in the Debug configuration (AddressSanitizer + UBSan) and runs all tests.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="${VEXO_TEST_BUILD_DIR:-$root/build/debug}"
jobs="${VEXO_JOBS:-$(nproc)}"
# One compiler cache per user (ccache's default folder), shared by every checkout: paths are
# taken relative to the checkout so a fresh clone reuses what an earlier build compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVEXO_SANITIZE=ON -DVEXO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600 "$@"
