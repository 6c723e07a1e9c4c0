#!/usr/bin/env bash
# scripts/test.sh [--sanitize]: builds everything (installing what it needs)
# and runs every test; with --sanitize under AddressSanitizer and UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
dir=$(bash "$root/scripts/build.sh" "$@" | tail -n 1)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$dir" && ctest -j "$(nproc)" --output-on-failure --timeout 600)
# A short run of every fuzz target: one that no longer builds or fails at
# once is caught (skipped where no clang with libFuzzer is installed). The
# targets carry the sanitizers themselves, so the sanitizer pass needs no
# second round.
if [ "${1:-}" != "--sanitize" ]; then
  bash "$root/scripts/fuzz.sh" "${FUZZ_SMOKE_SECONDS:-5}"
fi
