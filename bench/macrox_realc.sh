#!/usr/bin/env bash
# Benchmark (not a test): macrox against gcc -E on real C, zlib's library
# sources from Debian's gcc-12-source package (the copy of zlib in gcc's
# tree) with the host's C library headers, both preprocessors given the same
# include path, no predefined macros but the machine's own (-undef
# -nostdinc plus gcc's architecture and size macros), in paired runs:
#  1. each source in a run of its own, as a build runs them;
#  2. one unit that includes every source N times, for about 100k and 1M
#     lines read (the headers' guards keep them from being read again).
# deflate.c and trees.c are left out: with these headers their conditional
# blocks nest past macrox's limit of 31 open levels.
# usage: bench/macrox_realc.sh [build-dir] [rounds]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-7}
. "$root/bench/paired.sh"
mx=$build/stage/qvt/v2.32/zor/bin/macrox
[ -x "$mx" ] || { echo "no staged macrox under $build"; exit 2; }
tarball=$(ls /usr/src/gcc-12/gcc-*.tar.xz 2>/dev/null | head -n 1)
[ -n "$tarball" ] || { echo "gcc-12-source is not installed (scripts/deps.sh installs it)"; exit 2; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cd "$work"
tar -xJf "$tarball" --wildcards --strip-components=2 '*/zlib/*.c' '*/zlib/*.h'
# gcc's own limits.h reaches the C library's with #include_next, which is
# not C90: the C library's is included directly, as it is without gcc.
mkdir stub
echo '#include </usr/include/limits.h>' >stub/limits.h
arch=$(gcc -dM -E - </dev/null | awk '$2 ~ /^__(x86_64|i386|aarch64|arm|LP64|ILP32|CHAR_BIT|SIZEOF_[A-Z_]+)__$/ { printf "-D%s=%s ", $2, $3 }')
flags=(-Istub "-I$(gcc -print-file-name=include)" "-I/usr/include/$(gcc -dumpmachine)" -I/usr/include $arch)
sources=(adler32 compress crc32 gzclose gzlib gzread gzwrite infback inffast inflate inftrees uncompr zutil)
lines_per_copy=$(cat "${sources[@]/%/.c}" | wc -l)

each_mx() { local s; for s in "${sources[@]}"; do "$mx" "${flags[@]}" "$s.c" "$s.mx.i" || return 1; done; }
each_gcc() { local s; for s in "${sources[@]}"; do gcc -std=c90 -undef -nostdinc -E "${flags[@]}" "$s.c" -o "$s.gcc.i" || return 1; done; }
paired "$rounds" each_mx -- each_gcc
echo "each of the ${#sources[@]} sources alone ($lines_per_copy lines and their headers): macrox $med_a ms, gcc -E $med_b ms, ratio $ratio"

for copies in 17 170; do
  for ((k = 0; k < copies; k++)); do printf '#include "%s.c"\n' "${sources[@]}"; done >unit$copies.c
  one_mx() { "$mx" "${flags[@]}" "unit$copies.c" unit.mx.i; }
  one_gcc() { gcc -std=c90 -undef -nostdinc -E "${flags[@]}" "unit$copies.c" -o unit.gcc.i; }
  paired "$rounds" one_mx -- one_gcc
  echo "one unit of $copies copies ($((copies * lines_per_copy)) lines and the headers): macrox $med_a ms, gcc -E $med_b ms, ratio $ratio"
done
echo "($(nproc) processors, $rounds rounds)"
