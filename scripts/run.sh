#!/usr/bin/env bash
# Builds the app in the Release configuration and runs it against the stand-in service on
# loopback: starts vexo-service, has it write the app settings file, and starts the app with
# it. With a display the app opens a window; without one it runs headless and prints where its
# screenshot went. Extra arguments go to the app (--screenshot FILE, --after SECONDS, --headless,
# --zoom N).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="${VEXO_RUN_BUILD_DIR:-$root/build/release}"
# One compiler cache per user (ccache's default folder), shared by every checkout: paths are
# taken relative to the checkout so a fresh clone reuses what an earlier build compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# The stand-in service speaks plain http:// on 127.0.0.1, which only this build accepts.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEXO_ALLOW_LOOPBACK_HTTP=ON >/dev/null
cmake --build "$build" -j "${VEXO_JOBS:-$(nproc)}" --target vexo vexo-service
settings="$(mktemp -d)/settings.json"
log="${settings%.json}.log"
# The app's cloud document store: a folder that outlives the run, so a backup can be restored
# in a later one.
cloud="${VEXO_CLOUD_FOLDER:-${XDG_DATA_HOME:-$HOME/.local/share}/vexo/cloud}"
mkdir -p "$cloud"
"$build/service/vexo-service" --settings-out "$settings" --cloud-folder "$cloud" >"$log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -s "$settings" ] && break
  sleep 0.05
done
[ -s "$settings" ] || { echo "the stand-in service did not start; see $log" >&2; exit 1; }
echo "stand-in service: $(head -n 1 "$log") (request log: $log)"
VEXO_SETTINGS="$settings" "$build/core/vexo" "$@"
