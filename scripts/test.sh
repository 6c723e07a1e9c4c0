#!/usr/bin/env bash
# scripts/test.sh [--sanitize | --all]: builds everything (installing what it
# needs) and runs every test; with --sanitize under AddressSanitizer and
# UBSan; with --all (what CI runs) both builds side by side, each running its
# tests as soon as it stands, the plain one followed by the fuzz smoke run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=$(nproc)

# lane [--sanitize]: one build and its tests, with the time of each step.
lane() {
  local dir out t0 t1 t2 status=0
  t0=$(date +%s)
  out=$(mktemp)
  bash "$root/scripts/build.sh" "$@" >"$out" || { cat "$out"; rm -f "$out"; return 1; }
  dir=$(tail -n 1 "$out")
  rm -f "$out"
  t1=$(date +%s)
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 600) || status=$?
  t2=$(date +%s)
  echo "test.sh: ${1:---plain} build $((t1 - t0)) s, tests $((t2 - t1)) s"
  # A short run of every fuzz target: one that no longer builds or fails at
  # once is caught (skipped where no clang with libFuzzer is installed). The
  # targets carry the sanitizers themselves, so the sanitizer build needs no
  # second round.
  if [ "${1:-}" != "--sanitize" ]; then
    FUZZ_BUILD_JOBS=${FUZZ_BUILD_JOBS:-$jobs} bash "$root/scripts/fuzz.sh" "${FUZZ_SMOKE_SECONDS:-5}" || status=1
    echo "test.sh: fuzz smoke run $(($(date +%s) - t2)) s"
  fi
  return "$status"
}

if [ "${1:-}" != "--all" ]; then
  lane "$@"
  exit
fi

# Both lanes at once, each with every processor: while one links or runs a
# serial step the other compiles. Each lane's output goes to its own log,
# shown whole (less the build's progress lines) when both have ended.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
lane >"$logs/plain" 2>&1 &
plain=$!
lane --sanitize >"$logs/sanitize" 2>&1 &
sanitize=$!
status=0
wait "$plain" || status=1
wait "$sanitize" || status=1
for l in plain sanitize; do
  echo "==== $l build and tests"
  grep -Ev '^\[[0-9]+/[0-9]+\] ' "$logs/$l" || true
done
exit "$status"
