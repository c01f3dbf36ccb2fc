#!/usr/bin/env bash
# vexo-service as the demo runs it, over loopback HTTP in real time (bounded waits):
#  - with a state folder, an account registered, logged in, subscribed and favourited survives
#    a SIGTERM and a restart on the same folder: the same token still gets a play address, the
#    lists answer as before, the payload key is the same, and no password is stored in clear;
#  - a state file that is not JSON, or JSON of something else, is moved aside with a message
#    and the service starts from the catalogue;
#  - a fixed port is used when free; when taken, --port-fallback listens elsewhere and says so,
#    and without it the service refuses to start.
# Usage: state_folder_test.sh <vexo-service program>
set -euo pipefail
service="$1"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# start NAME ARGS...: starts the service and waits (at most 20 s) for its first line; sets url
# and pid. The program's stdout and stderr stay in $work/NAME.out and $work/NAME.err.
start() {
  local name="$1"
  shift
  "$service" --quiet "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 1 400); do
    [ -s "$work/$name.out" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  url="$(head -n 1 "$work/$name.out")"
  [ -n "$url" ] || fail "$name did not start: $(cat "$work/$name.err")"
}

# stop PID: SIGTERM, and the program must end on its own with status 0.
stop() {
  kill -TERM "$1"
  local rc=0
  wait "$1" || rc=$?
  [ "$rc" -eq 0 ] || fail "the service ended with status $rc after SIGTERM"
}

# post PATH JSON [TOKEN]: prints "<status> <body>".
post() {
  local auth=()
  [ $# -ge 3 ] && auth=(-H "Authorization: Bearer $3")
  local body status
  body="$(mktemp -p "$work")"
  status="$(curl -sS --max-time 20 -o "$body" -w '%{http_code}' -H 'Content-Type: application/json' "${auth[@]}" \
    -d "$2" "$url$1")"
  echo "$status $(cat "$body")"
}

expect_status() {  # expect_status WANTED "<status> <body>" WHAT
  [ "${2%% *}" = "$1" ] || fail "$3: wanted $1, got: $2"
}

member() {  # member NAME "<status> <body>": a text member of a compact JSON answer
  sed -n "s/.*\"$1\":\"\\([^\"]*\\)\".*/\\1/p" <<<"$2"
}

# ---- an account across a restart ------------------------------------------------------------
state="$work/state"
start first --state-dir "$state"
expect_status 200 "$(post /api/register '{"account":"walker","username":"Walker","password":"pw-7319",
  "confirm_password":"pw-7319","gender":"男","email":"w@example.invalid","phone":"","device_code":"d1"}')" register
login="$(post /api/login '{"account":"walker","password":"pw-7319"}')"
expect_status 200 "$login" login
token="$(member auth_token "$login")"
[ -n "$token" ] || fail "no token in $login"
expect_status 200 "$(post /api/subscribe '{"album_id":103,"subscribe":1}' "$token")" subscribe
expect_status 200 "$(post /api/favorite '{"album_id":104,"chapter_idx":"2","favorite":1}' "$token")" favourite
subscriptions="$(post /api/subscribe/list '{"page":1,"size":100}' "$token")"
favourites="$(post /api/favorite/list '{"page":1,"size":100}' "$token")"
[ "$subscriptions" = '200 {"items":[{"album_id":103}]}' ] || fail "subscriptions before the restart: $subscriptions"
[ "$favourites" = '200 {"items":[{"album_id":104,"chapter_idx":2}]}' ] || fail "favourites before the restart: $favourites"
key="$(member key "$(post /_control/document_get '{}')")"
[ -n "$key" ] || fail "no payload key in the document"
stop "$pid"

grep -q 'pw-7319' "$state/state.json" && fail "a password is stored in clear"
start second --state-dir "$state"
play="$(post /api/play '{"album_id":104,"chapter_idx":"2"}' "$token")"
expect_status 200 "$play" "play_token with the token of the first run"
[ -n "$(member play_url "$play")" ] || fail "no play address: $play"
[ "$(post /api/subscribe/list '{"page":1,"size":100}' "$token")" = "$subscriptions" ] || fail "subscriptions changed"
[ "$(post /api/favorite/list '{"page":1,"size":100}' "$token")" = "$favourites" ] || fail "favourites changed"
[ "$(member key "$(post /_control/document_get '{}')")" = "$key" ] || fail "the payload key changed"
expect_status 200 "$(post /api/login '{"account":"walker","password":"pw-7319"}')" "login after the restart"
expect_status 401 "$(post /api/login '{"account":"walker","password":"wrong"}')" "a wrong password"
[ -s "$work/second.err" ] && fail "unexpected messages: $(cat "$work/second.err")"
stop "$pid"

# ---- state files that cannot be used ------------------------------------------------------------
n=0
for content in '{"users": [' '{"format": "something else", "version": 1}'; do
  n=$((n + 1))
  rm -f "$state"/state.json.refused-*
  printf '%s' "$content" >"$state/state.json"
  start "refused$n" --state-dir "$state"
  grep -q "cannot be used" "$work/refused$n.err" || fail "no message for a refused file: $(cat "$work/refused$n.err")"
  aside=("$state"/state.json.refused-*)
  [ -f "${aside[0]}" ] || fail "the refused file was not moved aside"
  [ "$(cat "${aside[0]}")" = "$content" ] || fail "the refused file was changed"
  grep -q "${aside[0]}" "$work/refused$n.err" || fail "the message does not say where the file went"
  expect_status 401 "$(post /api/play '{"album_id":104,"chapter_idx":"2"}' "$token")" "an old token on an empty state"
  expect_status 401 "$(post /api/login '{"account":"walker","password":"pw-7319"}')" "an account of a refused state"
  expect_status 200 "$(post /api/login '{"account":"demo","password":"demo1234"}')" "a catalogue account"
  grep -q '"format":"vexo-service-state"' "$state/state.json" || fail "no fresh state file written"
  stop "$pid"
done

# ---- the port ---------------------------------------------------------------------------------
start probe
port="${url##*:}"
stop "$pid"
start fixed --port "$port" --port-fallback
[ "$url" = "http://127.0.0.1:$port" ] || fail "a free fixed port was not used: $url"
[ -s "$work/fixed.err" ] && fail "unexpected messages: $(cat "$work/fixed.err")"
holder="$pid"
start other --port "$port" --port-fallback
[ "$url" != "http://127.0.0.1:$port" ] || fail "a taken port was used twice"
grep -q "port $port is taken; listening on ${url##*:} instead" "$work/other.err" || fail "not reported: $(cat "$work/other.err")"
expect_status 200 "$(post /api/login '{"account":"demo","password":"demo1234"}')" "the service on the other port"
stop "$pid"
rc=0
"$service" --quiet --port "$port" >"$work/strict.out" 2>"$work/strict.err" || rc=$?
[ "$rc" -ne 0 ] || fail "without --port-fallback a taken port must fail"
grep -q "cannot bind" "$work/strict.err" || fail "no reason given: $(cat "$work/strict.err")"
stop "$holder"
echo "PASS"
