#!/usr/bin/env bash
# Builds the envelope fuzz target with clang's libFuzzer (+ AddressSanitizer and UBSan) and runs
# it. Not part of the test run. Usage: scripts/fuzz.sh [seconds, default 60]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
seconds="${1:-60}"
out="$root/build/fuzz"
mkdir -p "$out/corpus"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer
       -I"$root/platform/core/include" -I"$root/data/net/crypto/include")
sources=("$root"/platform/core/src/*.cpp "$root"/data/net/crypto/src/*.cpp "$root/fuzz/data/net/fuzz_envelopes.cpp")
clang++ "${flags[@]}" -DVEXO_DEFAULT_BUNDLE="\"$root/resources\"" "${sources[@]}" \
  $(pkg-config --cflags --libs libsodium openssl) -lpthread -o "$out/fuzz_envelopes"
# The app's console lines go to stderr; close it so they do not slow the run.
"$out/fuzz_envelopes" -max_total_time="$seconds" -max_len=4096 -close_fd_mask=2 "$out/corpus"
