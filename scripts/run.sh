#!/usr/bin/env bash
# Builds the app in the Release configuration and runs it. Extra arguments go to the app.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="${VEXO_RUN_BUILD_DIR:-$root/build/release}"
# One compiler cache per user (ccache's default folder), shared by every checkout: paths are
# taken relative to the checkout so a fresh clone reuses what an earlier build compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target vexo
exec "$build/core/vexo" "$@"
