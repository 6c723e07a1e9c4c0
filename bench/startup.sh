#!/usr/bin/env bash
# Benchmark (not a test): the start-up of one pass, macrox on an empty file,
# against cpp on an empty file, in paired runs; prints both medians and the
# ratio macrox / cpp, and what the dynamic loader does for macrox (shared
# libraries and relocations).
# usage: bench/startup.sh [build-dir] [rounds]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-201}
. "$root/bench/paired.sh"
mx=$build/stage/qvt/v2.32/zor/bin/macrox
[ -x "$mx" ] || { echo "no staged macrox under $build"; exit 2; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cd "$work"
: >empty.c
paired "$rounds" "$mx" empty.c mx.i -- cpp empty.c -o cpp.i
echo "macrox on an empty file: $med_a ms; cpp: $med_b ms; ratio macrox/cpp $ratio ($(nproc) processors, $rounds rounds)"
libs=$(ldd "$mx" | awk '$1 !~ /linux-vdso|ld-linux/ { printf "%s ", $1 }')
relocs=$(LD_DEBUG=statistics "$mx" empty.c mx.i 2>&1 | sed -n 's/.*number of relocations: *//p' | head -1)
echo "macrox loads: ${libs:-nothing but the C library}; $relocs relocations"
