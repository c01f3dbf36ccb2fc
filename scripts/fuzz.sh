#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang (+ AddressSanitizer and UBSan) and runs
# each for the given time. Not part of the test run.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target name filter]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
seconds="${1:-60}"
filter="${2:-}"
out="${VEXO_FUZZ_BUILD_DIR:-$root/build/fuzz}"
targets=(fuzz_envelopes fuzz_json_models fuzz_colour fuzz_web_document fuzz_hls_playlist fuzz_response_cache)
selected=()
for t in "${targets[@]}"; do
  if [[ -z "$filter" || "$t" == *"$filter"* ]]; then selected+=("$t"); fi
done
CC=clang CXX=clang++ cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXO_FUZZ=ON \
  -DVEXO_BUILD_TESTS=OFF -DVEXO_BUILD_BENCH=OFF -DVEXO_RENDER=OFF >/dev/null
cmake --build "$out" -j"${VEXO_JOBS:-$(nproc)}" --target "${selected[@]}"
status=0
for t in "${selected[@]}"; do
  mkdir -p "$out/corpus/$t"
  echo "== $t ($seconds s)"
  # The app's console lines go to stderr; close it so they do not slow the run.
  if ! "$out/fuzz/$t" -max_total_time="$seconds" -max_len=65536 -close_fd_mask=2 -print_final_stats=1 \
       "$out/corpus/$t"; then
    echo "$t: FAILED"
    status=1
  fi
done
exit "$status"
