#!/usr/bin/env bash
# scripts/build.sh [--sanitize]: configure and build everything, staging the
# installation tree in build/stage (build-asan/stage with --sanitize).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build; flags=()
if [ "${1:-}" = "--sanitize" ]; then dir=$root/build-asan; flags=(-DQV_SANITIZE=ON); fi
cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
echo "$dir"
