#!/usr/bin/env bash
# Builds the benchmarks in the Release configuration and runs them all (or those whose
# program name matches the first argument). Each benchmark prints its ratio to its baseline.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="${VEXO_BENCH_BUILD_DIR:-$root/build/release}"
# One compiler cache per user (ccache's default folder), shared by every checkout: paths are
# taken relative to the checkout so a fresh clone reuses what an earlier build compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# The benchmarks that talk to the stand-in service need plain http on loopback.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEXO_BUILD_BENCH=ON -DVEXO_BUILD_TESTS=OFF \
  -DVEXO_ALLOW_LOOPBACK_HTTP=ON >/dev/null
filter="${1:-}"
jobs="${VEXO_JOBS:-$(nproc)}"
# With a name, only the benchmarks whose program name holds it are built (and what they need).
targets=""
if [ -n "$filter" ]; then
  targets="$(cmake --build "$build" --target help 2>/dev/null | grep -o 'bench_[A-Za-z0-9_]*' | sort -u | grep -F -- "$filter" || true)"
fi
if [ -n "$targets" ]; then
  # shellcheck disable=SC2086
  cmake --build "$build" -j "$jobs" --target $targets
else
  cmake --build "$build" -j "$jobs"
fi
# Each benchmark prints its figures as "@summary" lines (bench/support/summary.h); they are kept
# apart from its output and printed as one table at the end.
summary="$(mktemp)"
trap 'rm -f "$summary"' EXIT
failed=0
for b in $(find "$build/bench" -type f -executable -name 'bench_*' | sort); do
  if [ -n "$filter" ] && [[ "$(basename "$b")" != *"$filter"* ]]; then continue; fi
  echo "== $(basename "$b")"
  out="$(mktemp)"
  if ! "$b" > "$out" 2>&1; then
    failed=1
    printf '@summary\t%s\t-\t-\t-\t-\tFAILED\n' "$(basename "$b")" >> "$summary"
  fi
  grep -v '^@summary' "$out" || true
  grep '^@summary' "$out" >> "$summary" || true
  rm -f "$out"
done
echo
echo "== summary"
{
  printf 'figure\tours\tbaseline\tratio\ttarget\tok\n'
  cut -f2- "$summary"
} | awk -F'\t' '{ for (i = 1; i <= NF; ++i) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } n[NR] = NF }
  END { for (r = 1; r <= NR; ++r) { line = ""; for (i = 1; i <= n[r]; ++i) line = line sprintf("%-" w[i] + 2 "s", cell[r, i]); print line } }' 
if grep -qP '\t(OVER|FAILED)$' "$summary"; then failed=1; fi
exit "$failed"
