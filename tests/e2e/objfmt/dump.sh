#!/usr/bin/env bash
# dump: a table of objects (dump_cases/NAME.desc) whose bytes are checked
# with xxd against NAME.hex and whose dump is compared with NAME.out; then
# the argument sources, options and the fatal messages of bad records.
source "$(dirname "$0")/lib.sh"

for desc in "$here"/dump_cases/*.desc; do
  n=$(basename "$desc" .desc)
  "$mkobj" "$desc" "$n.obj" || { fail "mkobj $n"; continue; }
  check "$n: bytes" "$(cat "$here/dump_cases/$n.hex")" "$(xxd -p "$n.obj")"
  "$dump" "$n.obj" > "$n.got" 2> "$n.err"
  rc=$?
  check "$n: status" 0 "$rc"
  if cmp -s "$here/dump_cases/$n.out" "$n.got"; then pass; else fail "$n: output"; diff "$here/dump_cases/$n.out" "$n.got" | head -20 >&2; fi
done

# Without arguments and with an empty standard input, l.obj is dumped; an
# argument file given as @file is read the same way.
cp end_only.obj l.obj
check "no arguments: l.obj" "$(printf '\t1\tEND\t2\n')" "$("$dump" < /dev/null)"
printf 'two_modules.obj\n' > args
check "@file" "$("$dump" two_modules.obj)" "$("$dump" @args)"
check "@missing" "1" "$("$dump" @nosuchfile >/dev/null 2>&1; echo $?)"
"$dump" @nosuchfile 2> err >/dev/null
check "@missing: message" 1 "$(grep -c "(141) can't open command file \"nosuchfile\"" err)"

# The record number runs on over several inputs, and so do the maps.
got=$("$dump" end_only.obj end_only.obj | grep -c $'^\t2\tEND')
check "numbers run on over files" 1 "$got"

# -V and any unknown long option add the character column; -O writes a file.
obj text.obj <<'D'
text 0 t 41 42 00 7f 20
end
D
row=$'\t     0: 41 42 00 7F 20'"$(printf '%33s' '')"$'\tAB.. '
check "-v" "$row" "$("$dump" -v text.obj | sed -n 3p)"
check "--emax= turns the column on" "$row" "$("$dump" --emax=5 text.obj | sed -n 3p)"
check "plain" $'\t     0: 41 42 00 7F 20' "$("$dump" text.obj | sed -n 3p)"
for opt in -V --help -- --qvdebugx; do
  check "$opt turns the column on" "$row" "$("$dump" "$opt" text.obj | sed -n 3p)"
done
check "--qvdebug= leaves it off" $'\t     0: 41 42 00 7F 20' "$("$dump" --QVDEBUG=off text.obj | sed -n 3p)"
check "a lone dash is passed over" $'\t     0: 41 42 00 7F 20' "$("$dump" - text.obj | sed -n 3p)"
check "-x ignored" $'\t     0: 41 42 00 7F 20' "$("$dump" -x text.obj | sed -n 3p)"
"$dump" -Oout.txt text.obj > stdout.txt
check "-O file" "$("$dump" text.obj)" "$(cat out.txt)"
check "-O leaves standard output empty" "" "$(cat stdout.txt)"
"$dump" -O/nonexistent/dir/x text.obj 2> err
check "-O failure status" 1 $?
check "-O failure message" 1 "$(grep -c "(378) can't create output file \"/nonexistent/dir/x\"" err)"
check "--ver" 0 "$("$dump" --ver >/dev/null; echo $?)"
check "--ver banner" 1 "$("$dump" --VER | grep -c $'^Component:\tdump$')"

# Bad records: each is fatal, with status 1, after the records before it.
bad() { # NAME MESSAGE-REGEX DESCRIPTION
  printf '%s\n' "$3" | "$mkobj" - "$1.obj" || { fail "mkobj $1"; return; }
  "$dump" "$1.obj" > "$1.got" 2> "$1.err"
  local rc=$?
  check "$1: status" 1 "$rc"
  if grep -Eq "$2" "$1.err"; then pass; else fail "$1: message"; cat "$1.err" >&2; fi
}
bad type0 '\(380\) unknown record type \(0\)' $'ident X\nrawlen 0 0'
bad type24 '\(380\) unknown record type \(24\)' 'raw 24 00'
bad type99 '\(380\) unknown record type \(99\)' 'rawlen 65535 99'
bad long '\(381\) record "TEXT" too long \(513\)' 'rawlen 513 1 00000000'
bad short '\(382\) incomplete record: type = 4, length = 40' 'rawlen 40 4 0000000000'
bad header '\(382\) incomplete record' 'bytes 0200'
bad textsmall '\(383\) text record has length \(6\) too small' 'raw 1 00000000 7878'
bad textnoname '\(383\) text record has length \(3\) too small' 'raw 1 000000'
bad symcut '\(382\) incomplete record: type = 4, length = 7' 'raw 4 00000000 1000 78'
bad relcut '\(382\) incomplete record: type = 3, length = 8' 'raw 3 0000 31 03 01000000'
bad identcut '\(382\) incomplete record: type = 7, length = 6' 'raw 7 000102030001'
check "records before a bad one are printed" 1 "$(grep -c $'^\t1\tIDENT' type0.got)"
"$dump" missing.obj 2> err
check "missing input status" 1 $?
check "missing input message" 1 "$(grep -c "(141) can't open input file \"missing.obj\"" err)"

mkdir -p adir
"$dump" adir 2> err
check "directory input status" 1 $?
check "directory input message" 1 "$(grep -c "(141) can't open input file \"adir\": Is a directory" err)"

# A file that begins like metadata but does not read as metadata is not
# taken for metadata: as an object it is refused.
printf '!QVTMETA\0\0\0\0' > prog.meta
"$dump" prog.meta > meta.out 2> meta.err
check "broken metadata: status" 1 $?
check "broken metadata: nothing printed" "" "$(cat meta.out)"

finish
