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
# What the run creates from here on (folders, the settings file the service writes, the logs)
# belongs to the user alone: the folders hold the database's backups and the service's accounts.
umask 077
# The run's own folder (the settings file the service writes, the service's request log) goes
# when the run ends, however it ends: the app's end, a failure, SIGTERM, SIGINT or SIGHUP. A
# signal reaches the app as well, which ends through its terminate event; then the service is
# stopped and the folder removed.
work=""
service_pid=""
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then
    kill -TERM "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  if [ -n "$work" ]; then rm -rf "$work"; fi
}
on_signal() {
  if [ -n "$app_pid" ]; then
    kill -"$1" "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
  fi
  exit "$2"
}
trap cleanup EXIT
trap 'on_signal HUP 129' HUP
trap 'on_signal INT 130' INT
trap 'on_signal TERM 143' TERM
work="$(mktemp -d)"
settings="$work/settings.json"
log="${settings%.json}.log"
data="${XDG_DATA_HOME:-$HOME/.local/share}/vexo"
# The app's cloud document store: a folder that outlives the run, so a backup can be restored
# in a later one.
cloud="${VEXO_CLOUD_FOLDER:-$data/cloud}"
# The service's own state (accounts, sessions, subscriptions, favourites, counters, backups,
# keys) beside it, so a later run finds the same service; delete the folder to start clean.
state="$data/service"
mkdir -p "$cloud" "$state"
# Folders made by earlier runs under a wider umask are closed as well.
chmod 700 "$data" "$cloud" "$state"
# One fixed loopback port, the one the bundled settings name, so the addresses the app keeps
# (response cache, play addresses, covers) stay valid from one run to the next.
port="${VEXO_SERVICE_PORT:-$(sed -n 's|.*//127\.0\.0\.1:\([0-9][0-9]*\).*|\1|p' "$root/resources/settings.default.json" | head -n 1)}"
# The fingerprint salt the bundled settings carry, so the service checks the cookies of an app
# that runs on those settings as well.
salt="$(sed -n 's|.*"fingerprint_salt": *"\([0-9a-f]\{10\}\)".*|\1|p' "$root/resources/settings.default.json")"
"$build/service/vexo-service" --port "$port" --port-fallback --settings-out "$settings" --cloud-folder "$cloud" \
  --state-dir "$state" --demo-lengths ${salt:+--salt "$salt"} >"$log" 2>&1 &
service_pid=$!
for _ in $(seq 1 100); do
  [ -s "$settings" ] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$settings" ]; then
  # Its log goes with the run's folder: what it said is shown here.
  echo "the stand-in service did not start:" >&2
  cat "$log" >&2
  exit 1
fi
url="$(head -n 1 "$log")"
if [ "$url" != "http://127.0.0.1:$port" ]; then
  echo "stand-in service: port $port is taken by another program; using $url instead (VEXO_SERVICE_PORT chooses the port; request log: $log)"
else
  echo "stand-in service: $url (state: $state; request log: $log)"
fi
# What the service had to say at start (a state file it could not use and moved aside).
grep '^vexo-service: ' "$log" | grep -v ' is taken; ' >&2 || true
# The app runs beside the script, which waits for it, so that a signal to the script is handled
# at once; it keeps the terminal's input.
VEXO_SETTINGS="$settings" "$build/app/vexo" "$@" <&0 &
app_pid=$!
status=0
wait "$app_pid" || status=$?
app_pid=""
exit "$status"
