#!/usr/bin/env bash
# Builds everything (installing the packages the build needs) and runs the
# bundled example. What the package manager and the build print goes to a
# log file; one line is printed per stage, and when a stage fails, the last
# lines of the log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$root/build"
log=$root/build/setup.log
: >"$log"
# stage TEXT COMMAND...: runs the command with its output in the log.
stage() {
  local what=$1
  shift
  printf '%s ... ' "$what"
  if "$@" >>"$log" 2>&1; then
    echo done
    return
  fi
  echo failed
  echo "The last lines of $log:"
  tail -n 25 "$log"
  exit 1
}
stage "Installing the packages the build needs" bash "$root/scripts/deps.sh" --build
stage "Building (a few minutes)" bash "$root/scripts/build.sh"
echo "Running the example:"
bash "$root/examples/run.sh" "$root/build/stage/qvt/v2.32"
