#!/usr/bin/env bash
# sanctor: a generated manifest checked by sha256sum and a sha256sum
# manifest checked by sanctor; a changed byte, a missing file and a
# malformed line fail; the number and ranges of parallel copies (seen
# through the copies' trace files), for -c and for -g; the option errors
# and the usage text.
. "$(dirname "$0")/lib.sh"
sanctor=$stage/bin/sanctor
unset bamboo_capability_Cores
# tree DIR N: N small files, some in subdirectories, one with a blank.
tree() {
  mkdir -p "$1/sub/deeper"
  local i
  for i in $(seq "$2"); do
    case $((i % 3)) in 0) echo "data $i" >"$1/f$i";; 1) echo "sub $i" >"$1/sub/s$i";; 2) printf 'deep\0%s' "$i" >"$1/sub/deeper/d$i";; esac
  done
  echo blank >"$1/with blank"
}

# -g: every file, names from "./", the manifest itself not listed; sha256sum
# accepts it.
tree "$work/t" 40
(cd "$work" && "$sanctor" -g --instdir=t >"$work/out" 2>"$work/err"); rc=$?
check "-g status" 0 "$rc"
check "-g output" "$(printf '%s\n' "Generating manifest \"$work/t/manifest\" for installation \"$work/t\"" 'Manifest file successfully created')" "$(cat "$work/out")"
check "-g lines" 41 "$(wc -l <"$work/t/manifest")"
check "-g names" 41 "$(grep -c '^[0-9a-f]\{64\} \*\./' "$work/t/manifest")"
check "manifest not listed" 0 "$(grep -c 'manifest$' "$work/t/manifest")"
(cd "$work/t" && sha256sum --quiet -c manifest >/dev/null 2>&1); check "sha256sum -c" 0 $?
out=$(cd "$work" && "$sanctor" -c --instdir=t); rc=$?
check "-c of the default manifest" "0:Verification passed" "$rc:$(tail -1 <<<"$out")"
# --manifest= elsewhere, relative to the current directory.
(cd "$work" && "$sanctor" -g --instdir=t --manifest=m.txt >/dev/null)
(cd "$work/t" && sha256sum --quiet -c ../m.txt >/dev/null 2>&1); check "--manifest= sha256sum" 0 $?

# Manifests written by sha256sum (binary "*" form and text form) pass, in
# one process and in copies.
(cd "$work/t" && find . -type f ! -name manifest -print0 | sort -z | xargs -0 sha256sum -b) >"$work/bin.txt"
(cd "$work/t" && find . -type f ! -name manifest -print0 | sort -z | xargs -0 sha256sum) >"$work/text.txt"
for m in bin.txt text.txt; do
  for tasks in 1 3; do
    out=$("$sanctor" -c --instdir="$work/t" --manifest="$work/$m" --tasks=$tasks); rc=$?
    check "$m tasks=$tasks status" 0 "$rc"
    check "$m tasks=$tasks output" "$(printf '%s\n' "Checking manifest \"$work/$m\" for installation \"$work/t\"" 'Verification passed')" "$out"
  done
done

# Failures: a flipped byte, a missing file, a malformed line, an empty
# manifest, a missing installation directory.
cp -r "$work/t" "$work/bad"
printf '\x01' | dd of="$work/bad/sub/deeper/d20" bs=1 seek=2 conv=notrunc 2>/dev/null
for tasks in 1 4; do
  out=$("$sanctor" -c --instdir="$work/bad" --manifest="$work/bin.txt" --tasks=$tasks); rc=$?
  check "flipped byte tasks=$tasks" 1 "$rc"
  check "flipped byte result tasks=$tasks" "Verification failed" "$(tail -1 <<<"$out")"
done
rm "$work/bad/f30"; cp "$work/t/sub/deeper/d20" "$work/bad/sub/deeper/d20"
"$sanctor" -c --instdir="$work/bad" --manifest="$work/bin.txt" >/dev/null; check "missing file" 1 $?
cp "$work/t/f30" "$work/bad/f30"
"$sanctor" -c --instdir="$work/bad" --manifest="$work/bin.txt" >/dev/null; check "repaired tree" 0 $?
{ head -5 "$work/bin.txt"; echo nodigesthere; tail -5 "$work/bin.txt"; } >"$work/malformed.txt"
"$sanctor" -c --instdir="$work/t" --manifest="$work/malformed.txt" >/dev/null; check "malformed line" 1 $?
: >"$work/empty.txt"
"$sanctor" -c --instdir="$work/t" --manifest="$work/empty.txt" >/dev/null; check "empty manifest" 1 $?
"$sanctor" -c --instdir="$work/none" --manifest="$work/bin.txt" >/dev/null; check "no such instdir" 1 $?

# The copies: their ranges are the names of their trace files. A table:
# files | cores | --tasks | expected trace files of the copies.
tree "$work/big" 999    # 1000 files with the blank one
"$sanctor" -g --instdir="$work/big" --manifest="$work/big.txt" >/dev/null
head -150 "$work/big.txt" >"$work/150.txt"
head -3 "$work/big.txt" >"$work/3.txt"
head -1 "$work/big.txt" >"$work/1.txt"
while IFS='|' read -r manifest cores tasks want; do
  rm -rf "$work/tr"; mkdir "$work/tr"
  extra=(); [ -n "$tasks" ] && extra=(--tasks="$tasks")
  bamboo_capability_Cores=$cores "$sanctor" -c --instdir="$work/big" --manifest="$work/$manifest" \
    "${extra[@]}" --qvdebug=on,out:"$work/tr/main.out" >/dev/null; rc=$?
  check "copies of $manifest on $cores cores (tasks $tasks) status" 0 "$rc"
  check "copies of $manifest on $cores cores (tasks $tasks)" "$want" "$(cd "$work/tr" && ls sanctor_*.out 2>/dev/null | sort -t_ -k2 -n | tr '\n' ' ')"
done <<'EOF'
big.txt|8||sanctor_0-111.out sanctor_112-222.out sanctor_223-333.out sanctor_334-444.out sanctor_445-555.out sanctor_556-666.out sanctor_667-777.out sanctor_778-888.out sanctor_889-1000.out 
big.txt|1||
big.txt|2||sanctor_0-125.out sanctor_126-250.out sanctor_251-375.out sanctor_376-500.out sanctor_501-625.out sanctor_626-750.out sanctor_751-875.out sanctor_876-1000.out 
big.txt|8|1|
big.txt|8|3|sanctor_0-333.out sanctor_334-666.out sanctor_667-1000.out 
150.txt|8||
3.txt|8|5|sanctor_0-1.out sanctor_2-3.out 
1.txt|8|5|
EOF

# -g shares the work among the same copies as -c would for as many lines,
# and writes the same manifest as one process does.
"$sanctor" -g --instdir="$work/big" --manifest="$work/g1.txt" --tasks=1 >/dev/null
check "-g in one process: same manifest as before" "" "$(cmp "$work/big.txt" "$work/g1.txt" 2>&1)"
while IFS='|' read -r cores tasks want; do
  rm -rf "$work/tr" "$work/g.txt"; mkdir "$work/tr"
  extra=(); [ -n "$tasks" ] && extra=(--tasks="$tasks")
  bamboo_capability_Cores=$cores "$sanctor" -g --instdir="$work/big" --manifest="$work/g.txt" \
    "${extra[@]}" --qvdebug=on,out:"$work/tr/main.out" >/dev/null; rc=$?
  check "-g on $cores cores (tasks $tasks) status" 0 "$rc"
  check "-g on $cores cores (tasks $tasks) copies" "$want" "$(cd "$work/tr" && ls sanctor_*.out 2>/dev/null | sort -t_ -k2 -n | tr '\n' ' ')"
  check "-g on $cores cores (tasks $tasks) manifest" "" "$(cmp "$work/g1.txt" "$work/g.txt" 2>&1)"
done <<'EOF'
2||sanctor_0-125.out sanctor_126-250.out sanctor_251-375.out sanctor_376-500.out sanctor_501-625.out sanctor_626-750.out sanctor_751-875.out sanctor_876-1000.out 
8|3|sanctor_0-333.out sanctor_334-666.out sanctor_667-1000.out 
1||
EOF
check "-g copies leave no file behind" "" "$(cd "$work/big" && ls | grep -v '^f[0-9]*$\|^sub$\|^with blank$')"

# A changed file: its copy fails, every other copy still runs to its end.
rm -rf "$work/tr"; mkdir "$work/tr"
echo changed >>"$work/big/f600"
bamboo_capability_Cores=2 "$sanctor" -c --instdir="$work/big" --manifest="$work/big.txt" \
  --qvdebug=on,out:"$work/tr/main.out" >/dev/null; rc=$?
check "changed file in a copy" 1 "$rc"
check "every copy ran" 8 "$(grep -l 'Exiting with status code' "$work"/tr/sanctor_*.out | wc -l)"
check "one copy failed" 1 "$(grep -l 'Exiting with status code 1' "$work"/tr/sanctor_*.out | wc -l)"

# A range check by hand; with -c both run and the range decides; with -g
# only the manifest is made; -v after --check= brings the result line back.
n=$(wc -l <"$work/bin.txt")
off=$(head -10 "$work/bin.txt" | wc -c)
out=$("$sanctor" --instdir="$work/t" --manifest="$work/bin.txt" --check=$off,10,12); rc=$?
check "range silent" "0:" "$rc:$out"
out=$("$sanctor" --instdir="$work/t" --manifest="$work/bin.txt" --check=0,0,$n -v); rc=$?
check "range with -v" "0:Verification passed" "$rc:$out"
cp -r "$work/t" "$work/t2"; echo more >>"$work/t2/with blank"   # the last line of bin.txt
out=$("$sanctor" -c --instdir="$work/t2" --manifest="$work/bin.txt" --check=0,0,3 --tasks=1); rc=$?
check "-c and --check=: the range decides" "0:" "$rc:$out"
out=$("$sanctor" --instdir="$work/t2" --manifest="$work/bin.txt" --check=$off,10,$n -v); rc=$?
check "range over the changed file" "1:Verification failed" "$rc:$out"
rm -f "$work/g.txt"
out=$("$sanctor" -g --check=1,2 --instdir="$work/t" --manifest="$work/g.txt" 2>/dev/null); rc=$?
check "-g with --check=" 1 "$rc"   # the range syntax is still checked first
out=$("$sanctor" -g --check=0,0,1 --instdir="$work/t" --manifest="$work/g.txt" bogus); rc=$?
check "-g ignores --check= and unknown words" "0:" "$rc:$out"
check "-g made the manifest (t/manifest now listed)" 42 "$(wc -l <"$work/g.txt")"

# Option errors: the usage text on standard output, the reason on standard
# error, status 1; -h and --help exit 0 at once.
usage_head=$(printf '%s\n' 'Korvel Sanctor V2.32' '' 'Options:' \
  '  -g                           Generate a manifest containing hashes of files found under the directory specified by --instdir')
while IFS='|' read -r argv want_err want_rc; do
  eval "set -- $argv"
  "$sanctor" "$@" >"$work/out" 2>"$work/err"; rc=$?
  check "status of [$argv]" "$want_rc" "$rc"
  check "usage of [$argv]" "$usage_head" "$(head -4 "$work/out")"
  check "error of [$argv]" "$want_err" "$(cat "$work/err")"
done <<'EOF'
-c|Missing installation directory. Please specify the tool path with the option: --instdir=path|1
-g -c --instdir=.|Both the generate -g and check -c options were provided. Only one can be accepted|1
--instdir=. -v|Missing generate -g or check -c options. One of them must be provided|1
-G -C -H --HELP --instdir=.|Missing generate -g or check -c options. One of them must be provided|1
-gc -g1 --instdir=.|Missing generate -g or check -c options. One of them must be provided|1
--INSTDIR=. -g|Missing installation directory. Please specify the tool path with the option: --instdir=path|1
-h --bogus||0
--help -g -c||0
EOF
"$sanctor" --instdir=. --check=1 >"$work/out" 2>"$work/err"; rc=$?
check "--check= syntax" "1:Invalid syntax for option: --check:" "$rc:$(cat "$work/err"):$(cat "$work/out")"
check "usage tail" "$(printf '%s\n' '' '' 'Example usage:' \
  '  To generate a new manifest file named "foo" for the files under the directory "bar", use;' \
  '    sanctor -v -g --manifest=foo --instdir=bar' '' \
  '  To check hashes in manifest file "foo" against the files under the directory "bar", use;' \
  '    sanctor -v -c --manifest=foo --instdir=bar' '')" "$("$sanctor" -h | tail -n 9)"

# Linked directories are walked: inst/linkdir -> real inside the tree and a
# link out of it are listed and checked, a loop of links ends, and a change
# behind either link fails -c.
mkdir -p "$work/inst/real/in" "$work/elsewhere"
echo one >"$work/inst/real/in/a"
echo two >"$work/elsewhere/b"
ln -s real "$work/inst/linkdir"
ln -s "$work/elsewhere" "$work/inst/out"
ln -s .. "$work/inst/real/in/up"
timeout 60 "$sanctor" -g --instdir="$work/inst" >/dev/null; rc=$?
check "-g over links status" 0 "$rc"
check "-g over links lines" 2 "$(wc -l <"$work/inst/manifest")"
check "-g link out of the tree" 1 "$(grep -c ' \*\./out/b$' "$work/inst/manifest")"
check "-g linked directory once" 1 "$(grep -Ec ' \*\./(real|linkdir)/in/a$' "$work/inst/manifest")"
"$sanctor" -c --instdir="$work/inst" >/dev/null; check "-c over links" 0 $?
echo tampered >"$work/elsewhere/b"
"$sanctor" -c --instdir="$work/inst" >/dev/null; check "-c sees a change behind a link" 1 $?

# A manifest named over a file of the installation is refused and the file
# stays; over an earlier manifest (or an empty file) it is written.
tree "$work/g" 4
cp "$work/g/f3" "$work/f3.kept"
"$sanctor" -g --instdir="$work/g" --manifest="$work/g/f3" >"$work/out" 2>&1
check "manifest over an installed file: status" 1 "$?"
grep -q '(1296)' "$work/out" && pass || fail "manifest over an installed file: message: $(cat "$work/out")"
cmp -s "$work/g/f3" "$work/f3.kept" && pass || fail "manifest over an installed file: the file changed"
"$sanctor" -g --instdir="$work/g" --manifest="$work/g/old.sha" >/dev/null 2>&1
"$sanctor" -g --instdir="$work/g" --manifest="$work/g/old.sha" >/dev/null 2>&1
check "manifest over an earlier manifest" "0 5" "$? $(wc -l <"$work/g/old.sha")"
: >"$work/g/empty.sha"
"$sanctor" -g --instdir="$work/g" --manifest="$work/g/empty.sha" >/dev/null 2>&1; check "manifest over an empty file" 0 $?

finish
