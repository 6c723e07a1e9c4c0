#!/usr/bin/env bash
# The behaviour check across code pages, on the ground users stand on:
# generated programs of 3 to 6 modules for the 16W724 (routines that call
# each other's by fcall, by pagesel and call, and by a plain call within a
# psect; tail jumps by ljmp and by pagesel and goto; routines that end by
# a long call and a return, called plainly twice; skips before jumps and
# long calls with labels between (some jumped to) and chains of two skips;
# variables in every bank and in common memory; computed-jump tables, one
# straddling a boundary of 256 words, some with a lower-case label among
# their entries or with entries of two words; code that fills the first page and
# runs into the second, a psect placed in the second page, or one psect
# larger than a page) are
# built by zorc as users build them, plainly, with --opt=asmfile (the
# assembler's -O) and with --opt=asmfile,space (also procedural
# abstraction); each image runs in the simulator and must end with the W,
# flags and variables that the generator worked out from the program's own
# description.
#
# usage: behaviour.sh SHARD SHARDS. Seeds PAGES_FIRST + SHARD + k * SHARDS
# for k below PAGES_SEEDS (default 75 a shard; thousands by hand). A program
# that fails keeps its sources, options and build output in
# $QV_BINARY_DIR/pages-failures/seed-N.
. "$(dirname "$0")/lib.sh"
shard=${1:-0}
shards=${2:-1}
seeds=${PAGES_SEEDS:-75}
first=${PAGES_FIRST:-1}
keep=$builddir/pages-failures
programs=0 second=0 split=0 bad=0
words_plain=0 words_opt=0 words_space=0

# words IMAGE: program words of the image (below the ID locations).
words() { awk '/^:..[0-3]...00/ { n += strtonum("0x" substr($0, 2, 2)) } END { print n / 2 }' "$1"; }
# in_second IMAGE: 1 when the image has words in the second page.
in_second() { awk '/^:..1...00/ { f = 1 } END { print f + 0 }' "$1"; }

for ((k = 0; k < seeds; k++)); do
  seed=$((first + shard + k * shards))
  dir=$work/seed-$seed
  mkdir -p "$dir" && cd "$dir" || exit 1
  "$zorsim" genmp "$seed" . || { fail "seed $seed: the generator"; continue; }
  mapfile -t opts <options
  failed=
  for o in plain asmfile asmfile,space; do
    opt=()
    [ "$o" != plain ] && opt=(--opt=$o)
    if ! build $o.hex "${opt[@]}" "${opts[@]}" m*.as; then
      failed="$failed $o: build failed: $(head -3 build.err | tr '\n' ' ')"
      continue
    fi
    cp build.err $o.err
    got=$("$zorsim" check 14 $o.hex $o.sym expect 2>&1)
    case $got in *", 0 differ") ;; *) failed="$failed $o: $(printf '%s' "$got" | tail -4 | tr '\n' ' ')" ;; esac
  done
  programs=$((programs + 1))
  if [ -n "$failed" ]; then
    bad=$((bad + 1))
    fail "seed $seed:$failed (kept in $keep/seed-$seed)"
    mkdir -p "$keep" && rm -rf "$keep/seed-$seed" && cp -r "$dir" "$keep/seed-$seed"
  else
    pass
    [ "$(in_second plain.hex)" = 1 ] && second=$((second + 1))
    grep -q '_split_[0-9]* ' plain.sym && split=$((split + 1))
    words_plain=$((words_plain + $(words plain.hex)))
    words_opt=$((words_opt + $(words asmfile.hex)))
    words_space=$((words_space + $(words asmfile,space.hex)))
  fi
  cd "$work" && rm -rf "$dir"
done
echo "programs $programs, failed $bad, reaching the second page $second, with a psect cut by the page split $split"
echo "program words: plain $words_plain, -O $words_opt, -O --opt=space $words_space"
# the check means something only when the programs really cross pages
[ "$second" -ge $((programs * 3 / 4)) ] && pass || fail "only $second of $programs programs reach the second page"
[ "$split" -ge $((programs / 8)) ] && pass || fail "only $split of $programs programs have a psect cut by the page split"
finish
