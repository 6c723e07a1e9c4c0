#!/usr/bin/env bash
# Builds everything (installing what it needs) and runs the bundled example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" >/dev/null
bash "$root/examples/run.sh" "$root/build/stage/qvt/v2.32"
