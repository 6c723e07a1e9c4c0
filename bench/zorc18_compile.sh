#!/usr/bin/env bash
# Benchmark (not a test): a whole zorc18 compile of a small C file with the
# outside-pass stand-ins, repeated; prints the driver's own processor time
# per run (the run's time less its passes').
# usage: bench/zorc18_compile.sh [build-dir] [runs]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-50}
driver=$build/driver/zor18/zorc18
helper=$build/bench/zorc18_run/zorc18_run
[ -x "$driver" ] && [ -x "$helper" ] || { echo "build zorc18 and zorc18_run under $build first"; exit 2; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cp -r "$build/stage/qvt" "$work/inst"
cp "$driver" "$work/inst/v2.32/zor/bin/zorc18"
# macrox and parq run for real and want the language header; the code
# generator's runtime libraries must exist.
touch "$work/inst/v2.32/zor/include/language_support.h"
mkdir -p "$work/inst/v2.32/zor/lib/c90"
touch "$work"/inst/v2.32/zor/lib/c90/zor18-{intlib,stdlib}-obc-d24-f24-sz.lpp
cd "$work"
printf 'int main(void) { int i, s = 0; for (i = 0; i < 10; i++) s += i; return s; }\n' > t.c
export QV_STANDIN_LOG=$work/log
"$helper" "$runs" "$work/inst/v2.32/zor/bin/zorc18" -Q --chip=18w2410 t.c
