#!/usr/bin/env bash
# stowr on libraries and command lines it must refuse: every truncation of a
# library, counts and sizes beyond the file, names that leave the directory,
# the 16-bit limits of the directory, the symbol table's limit, and usage.
source "$(dirname "$0")/../utils_lib.bash"

obj a.obj <<'D'
ident ZOR 3.11
psect text 0
text 0 text 3F00112233
sym _a 0 text GLOBAL
end
D
obj b.obj <<'D'
ident ZOR 3.11
sym _b 0 text GLOBAL
end
D
"$stowr" r good.lib a.obj b.obj || fail "making good.lib"
size=$(stat -c %s good.lib)

# Every truncation: listing and extraction give the malformed-library
# status or list what is really there; nothing crashes, nothing is left.
bad=0
for ((n = 0; n < size; n++)); do
  head -c $n good.lib > t.lib
  rm -rf tx && mkdir tx
  (cd tx && "$stowr" x ../t.lib) > /dev/null 2> t.err
  rc=$?
  if [ $rc -ne 6 ] || ! grep -q '^Bad object code format: \.\./t\.lib: unexpected end of file$' t.err; then
    bad=$((bad + 1)); echo "truncated at $n: status $rc: $(cat t.err)" >&2
  fi
  "$stowr" m t.lib > /dev/null 2>&1
  rc=$?
  [ $rc -eq 0 ] || [ $rc -eq 6 ] || { bad=$((bad + 1)); echo "m at $n: status $rc" >&2; }
  ls tx | grep -q '\.st' && { bad=$((bad + 1)); echo "temporary left at $n" >&2; }
done
check "every truncation is refused as malformed" 0 $bad
check "a cut body never reaches the module's name" "" "$(head -c $((size - 2)) good.lib > t.lib; cd tx && rm -f * && "$stowr" x ../t.lib b.obj 2>/dev/null; ls)"

# Counts and sizes far beyond the file.
printf '\x00\x00\xff\xff' > count.lib
"$stowr" m count.lib 2> count.err
check "65535 modules in a 4-byte file" 6 $?
check "its message" "Bad object code format: count.lib: unexpected end of file" "$(cat count.err)"
printf '\x0f\x00\x01\x00\x00\xff\xff\xff\xff\xff\x00\x00\x00\x00a\x00' > syms.lib
check "65535 symbols in a short directory" 6 "$("$stowr" s syms.lib >/dev/null 2>&1; echo $?)"
printf '\x0f\x00\x01\x00\x00\x00\x00\x00\xff\xff\xff\xff\x00\x00\x00\x00a\x00' > huge.lib
check "a 4 GiB body still lists" 0 "$("$stowr" m huge.lib >/dev/null 2>&1; echo $?)"
check "but does not extract" 6 "$(mkdir hx && cd hx && "$stowr" x ../huge.lib 2>/dev/null; echo $?)"
check "and no file a is written" "" "$(ls hx)"

# Names that would write outside the directory.
# mklib NAME... : a library of one-byte modules with these names.
mklib() {
  local dir="" body="" n
  for n in "$@"; do
    dir+="\\x00\\x00\\x00\\x00\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00$n\\x00"
    body+="Z"
  done
  printf "\\x00\\x00\\x$(printf %02x $#)\\x00$dir$body"
}
mklib ../up.o "$work/abs.o" a/../../b.o ok.o sub/ok2.o > evil.lib
mkdir -p ex/in && (cd ex/in && "$stowr" x ../../evil.lib 2> ../err; echo $? > ../rc)
check "unsafe names: counted errors" 1 "$(cat ex/rc)"
check "unsafe names: each reported" "module name leaves the directory: ../up.o
module name leaves the directory: $work/abs.o
module name leaves the directory: a/../../b.o" "$(cat ex/err)"
check "nothing outside, the safe ones inside" "in in/ok.o in/sub in/sub/ok2.o" "$(cd ex && find in | sort | tr '\n' ' ' | sed 's/ $//')"
check "no file at the absolute name" 1 "$([ -e "$work/abs.o" ] && [ "$(cat "$work/abs.o")" = Z ]; echo $?)"

# A directory that the 16-bit header cannot hold: an error, nothing written.
{
  echo "ident ZOR 3.11"
  for ((r = 0; r < 400; r++)); do
    line="sym"
    for ((k = 0; k < 12; k++)); do line+=" _symbol_number_$((r * 12 + k)) 0 text GLOBAL ;"; done
    echo "${line% ;}"
  done
  echo end
} > big.desc
"$mkobj" big.desc big.obj || fail "mkobj big"
cp good.lib big.lib
sum=$(sha256sum < big.lib)
"$stowr" r big.lib big.obj 2> big.err
check "a directory of 64 KiB or more is refused" 5 $?
grepcheck "its message" '^library directory too large: [0-9]+ bytes$' big.err
check "the library is unchanged" "$sum" "$(sha256sum < big.lib)"
{
  echo "ident ZOR 3.11"
  for ((r = 0; r < 401; r++)); do
    line="sym"
    for ((k = 0; k < 20; k++)); do line+=" s$((r * 20 + k)) 0 text GLOBAL ;"; done
    echo "${line% ;}"
  done
  echo end
} > many.desc
"$mkobj" many.desc many.obj || fail "mkobj many"
"$stowr" r many.lib many.obj 2> many.err
check "more than 8000 symbols" "6 Too many symbols in many.obj" "$? $(cat many.err)"
check "no library is made" 1 "$([ -e many.lib ]; echo $?)"

# Malformed module files.
# badobj NAME REASON DESCRIPTION
badobj() {
  printf '%s\n' "$3" | "$mkobj" - "$1.obj" || { fail "mkobj $1"; return; }
  "$stowr" r bad.lib "$1.obj" 2> "$1.err"
  check "$1: status" 6 $?
  check "$1: message" "Bad object code format: $1.obj: $2" "$(cat "$1.err")"
}
badobj noend  "no end record found"      $'ident ZOR 3.11\nsym _x 0 text GLOBAL'
badobj type   "unknown record type: 24"  $'ident ZOR 3.11\nraw 24 00\nend'
badobj long   "record too long: 3+510"   $'ident ZOR 3.11\nrawlen 510 1 00\nend'
badobj symcut "incomplete symbol record" $'ident ZOR 3.11\nraw 4 0000000010'
badobj idcut  "incomplete ident record"  $'raw 7 0001'
badobj symbad "incomplete symbol record" $'ident ZOR 3.11\nraw 4 00000000100074657874\nend'
check "bad module files leave no library" 1 "$([ -e bad.lib ]; echo $?)"

# Usage.
# usage NAME STATUS TEXT ARGS...
usage() {
  local n=$1 st=$2 text=$3; shift 3
  "$stowr" "$@" < /dev/null > "$n.out" 2> "$n.err"
  check "$n: status" "$st" $?
  check "$n: text" "$text" "$(cat "$n.err")"
}
U="Usage: stowr [-w][-pwidth] key [subkeys symbol] file.lib [modules ...]"
usage noargs 6 "$U"
usage onlykey 6 "$U" r
usage badopt 6 "$U" -z r good.lib
usage badkey 6 "Keys: r(eplace), d(elete), (e)x(tract), m(odules), s(ymbols), (re)o(rder)" z good.lib
usage delnone 6 "delete what ?" d good.lib
usage keycase 0 "" M good.lib
usage longs 0 "" --edf=x --emax=3 --msgdisable=1 --cmode=obc m good.lib
usage cluster 0 "" -qu -iw -p40 m good.lib
usage badletter 6 "$U" -qz m good.lib
usage dashalone 6 "$U" - m good.lib
usage longcase 6 "$U" --VER m good.lib
usage badlong 6 "$U" --emaxx m good.lib
"$stowr" --ver > ver.out
check "--ver" "0 1" "$? $(grep -c 'librarian' ver.out)"
printf 'm good.lib\n' > args.cmd
check "arguments from a command file" "$("$stowr" m good.lib)" "$("$stowr" @args.cmd)"
check "arguments from standard input" "$("$stowr" m good.lib)" "$(echo 'm good.lib' | "$stowr")"
finish
