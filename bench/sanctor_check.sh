#!/usr/bin/env bash
# Benchmark (not a test): sanctor -g and -c over a large generated tree
# (FILES files of KIB KiB in nested directories, default 4000 x 100 KiB,
# about 390 MiB) against sha256sum -b over the same files and sha256sum -c
# on the same manifest, once with the processors of this machine and once
# with one. Prints the times and the ratios sha256sum / sanctor (above 1:
# sanctor is faster).
# usage: bench/sanctor_check.sh [build-dir] [files] [KiB]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
files=${2:-4000}
kib=${3:-100}
sanctor=$build/stage/qvt/v2.32/bin/sanctor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Pseudo-random contents: one random block, each file a different slice
# of it followed by its own number, so no two files are alike.
head -c $((kib * 1024 + 4096)) /dev/urandom >"$work/seed"
set +o pipefail   # head ends the slice early: tail gets SIGPIPE
for ((i = 0; i < files; i++)); do
  d=$work/tree/d$((i % 50))/e$((i % 7))
  [ -d "$d" ] || mkdir -p "$d"
  { tail -c +$((i % 4096 + 1)) "$work/seed" | head -c $((kib * 1024)); echo "$i"; } >"$d/f$i.bin"
done
set -o pipefail
echo "tree: $files files, $(du -sm "$work/tree" | cut -f1) MiB; $(nproc) processors"
cat "$work/tree"/d0/e0/* >/dev/null   # warm the page cache evenly
find "$work/tree" -type f -exec cat {} + >/dev/null

now() { date +%s.%N; }
# one processor: the affinity mask (taskset) where it can be set, so the
# copies sanctor would start have one core between them
one=(env bamboo_capability_Cores=1)
command -v taskset >/dev/null && one=(taskset -c 0)

# Generation: sanctor -g against sha256sum -b over the same files in one
# process, then sanctor -g on one core.
(cd "$work/tree" && find . -type f -print0) >"$work/files"
t0=$(now); (cd "$work/tree" && "${one[@]}" xargs -0 sha256sum -b <"$work/files" >"$work/sums"); t1=$(now)
"$sanctor" -g --instdir="$work/tree" --manifest="$work/manifest" >/dev/null; t2=$(now)
"${one[@]}" "$sanctor" -g --instdir="$work/tree" --manifest="$work/manifest1" >/dev/null; t3=$(now)
cmp -s "$work/manifest" "$work/manifest1" || { echo "manifests differ" >&2; exit 1; }
awk -v s="$t0" -v a="$t1" -v b="$t2" -v c="$t3" 'BEGIN {
  sha = a - s; par = b - a; one = c - b
  printf "sha256sum -b:            %.2f s\n", sha
  printf "sanctor -g (all cores):  %.2f s   ratio %.2f\n", par, sha / par
  printf "sanctor -g (one core):   %.2f s   ratio %.2f\n", one, sha / one }'

t0=$(now); (cd "$work/tree" && "${one[@]}" sha256sum --quiet -c "$work/manifest"); t1=$(now)
"$sanctor" -c --instdir="$work/tree" --manifest="$work/manifest" >/dev/null; t2=$(now)
"${one[@]}" "$sanctor" -c --instdir="$work/tree" --manifest="$work/manifest" >/dev/null; t3=$(now)
awk -v s="$t0" -v a="$t1" -v b="$t2" -v c="$t3" 'BEGIN {
  sha = a - s; par = b - a; one = c - b
  printf "sha256sum -c:            %.2f s\n", sha
  printf "sanctor -c (all cores):  %.2f s   ratio %.2f\n", par, sha / par
  printf "sanctor -c (one core):   %.2f s   ratio %.2f\n", one, sha / one }'
