#!/usr/bin/env bash
# Benchmark (not a test): preprocesses a large generated source (many
# headers, heavy macro use, conditionals) with macrox and with gcc -E in C90
# mode, and prints both times and their ratio.
# usage: bench/macrox_bench.sh [build-dir] [lines-per-unit]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
units=${2:-3000}
mx=$build/stage/qvt/v2.32/zor/bin/macrox
[ -x "$mx" ] || { echo "no staged macrox under $build"; exit 2; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
mkdir -p "$work/inc"
# 100 headers, each with its guard, object-like and function-like macros
for h in $(seq 100); do
  {
    echo "#ifndef HDR_$h"
    echo "#define HDR_$h"
    echo "#define K$h ($h * 3 + 1)"
    echo "#define SQ$h(x) ((x) * (x) + K$h)"
    echo "#define CAT$h(a, b) a ## b ## _$h"
    echo "#define STR$h(x) #x"
    echo "#define MAX$h(a, b) ((a) > (b) ? (a) : (b))"
    echo "#if defined(HDR_$((h > 1 ? h - 1 : 1))) && K$h > 10"
    echo "#define BIG$h 1"
    echo "#else"
    echo "#define BIG$h 0"
    echo "#endif"
    echo "extern int CAT$h(var, x); /* a comment in header $h */"
    echo "#endif"
  } >"$work/inc/h$h.h"
done
{
  echo "#define APPLY(f, x) f(x)"
  echo "#define TWICE(f, x) f(f(x))"
  echo "#define LIST(a, b, c) { a, b, c }"
  for h in $(seq 100); do echo "#include \"inc/h$h.h\""; done
  for u in $(seq "$units"); do
    h=$((u % 100 + 1))
    echo "int fn_$u(int a, int b) {"
    echo "  int v[3] = LIST(SQ$h(a), MAX$h(a, b), TWICE(SQ$h, b));"
    echo "  const char *s = STR$h(value of u $u);"
    echo "#if BIG$h && K$h > 50"
    echo "  v[0] += APPLY(SQ$h, v[1]) + CAT$h(var, x);"
    echo "#elif K$h % 2"
    echo "  v[1] -= MAX$h(v[0], K$h);"
    echo "#else"
    echo "  v[2] ^= K$h;"
    echo "#endif"
    echo "  /* ordinary text with a string \"x, y\" and a character ',' */"
    echo "  return v[0] + v[1] + v[2] + (int)sizeof s;"
    echo "}"
    echo
  done
  for h in $(seq 100); do echo "#include \"inc/h$h.h\""; done
} >"$work/main.c"
lines=$(wc -l <"$work/main.c")
cd "$work"
t() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); echo "$e - $s" | bc; }
tm=$(t "$mx" main.c out_mx.i)
tg=$(t gcc -std=c90 -undef -nostdinc -E main.c -o out_gcc.i)
echo "source: $lines lines (+100 headers)"
echo "macrox: ${tm}s  output $(wc -c <out_mx.i) bytes"
echo "gcc -E: ${tg}s  output $(wc -c <out_gcc.i) bytes"
echo "ratio macrox/gcc: $(echo "scale=2; $tm / $tg" | bc)"
