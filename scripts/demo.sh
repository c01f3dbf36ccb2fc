#!/usr/bin/env bash
# Runs the app against the stand-in service on loopback: builds a Release build that accepts
# http:// on 127.0.0.1 (a release build for real deployments does not), starts vexo-service,
# has it write the app settings file, and starts the app with it. Extra arguments go to the app.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="${VEXO_DEMO_BUILD_DIR:-$root/build/demo}"
# One compiler cache per user (ccache's default folder), shared by every checkout: paths are
# taken relative to the checkout so a fresh clone reuses what an earlier build compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEXO_ALLOW_LOOPBACK_HTTP=ON -DVEXO_BUILD_TESTS=OFF \
  -DVEXO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vexo vexo-service
settings="$(mktemp -d)/settings.json"
log="${settings%.json}.log"
"$build/service/vexo-service" --settings-out "$settings" >"$log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -s "$settings" ] && break
  sleep 0.05
done
[ -s "$settings" ] || { echo "the stand-in service did not start; see $log" >&2; exit 1; }
echo "stand-in service: $(head -n 1 "$log") (request log: $log)"
VEXO_SETTINGS="$settings" "$build/core/vexo" "$@"
