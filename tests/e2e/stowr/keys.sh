#!/usr/bin/env bash
# stowr's keys on small object libraries: what each writes or prints, the
# byte-exact round trip, and that failed runs leave the library untouched.
source "$(dirname "$0")/../utils_lib.bash"

obj a.obj <<'D'
ident ZOR 3.11
psect text 0
text 0 text 3F00
sym _a 0 text GLOBAL ; _b 4 text GLOBAL ; _ext 0 "" GLOBAL EXTERN ; local 2 text
end
D
obj b.obj <<'D'
ident ZOR 3.11
sym _c 0 bss GLOBAL COMM
dabs 1 0x20 2 _dab ; 1 0x30 1 ""
end
D
obj c.obj <<'D'
ident ZOR 3.11
sym _c1 0 text GLOBAL
end
D
obj empty.obj <<'D'
ident ZOR 3.11
end
D
names() { "$stowr" m "$1" | sed -n 's/^ \{16\}\([^ ].*\)/\1/p' | tr '\n' ' '; }

# -- r creates, x gives the very bytes back ---------------------------------------
"$stowr" r x.lib a.obj b.obj c.obj 2> r.err
check "r: status" 0 $?
check "r: no warning for a .lib" "" "$(cat r.err)"
check "r: header: directory size and module count" "5300 0300" "$(od -An -tx1 -N4 x.lib | awk '{print $1$2, $3$4}')"
mkdir out && (cd out && "$stowr" x ../x.lib) && cmp -s out/a.obj a.obj && cmp -s out/b.obj b.obj && cmp -s out/c.obj c.obj
check "x: every module byte for byte" 0 $?
check "the body of a.obj follows the directory" 0 "$(cmp -s <(tail -c +$((4 + 0x53 + 1)) x.lib | head -c "$(stat -c %s a.obj)") a.obj; echo $?)"

# -- listings ---------------------------------------------------------------------------
check "s: types and names, one column at width 80" "a.obj
                D _a
                D _b
                U _ext" "$("$stowr" s x.lib a.obj)"
check "s: two columns at width 104" "a.obj
                D _a                                D _b
                U _ext" "$("$stowr" -p104 s x.lib a.obj)"
check "s: common, and DABS names as definitions" "b.obj
                C _c
                D _dab" "$("$stowr" s x.lib b.obj)"
"$stowr" s x.lib nosuch.obj > s.out 2> s.err
check "s: a missing module is a counted error" 1 $?
check "s: its message" "no such module: nosuch.obj" "$(cat s.err)"
check "m: one time stamp, then every module" "1 3" "$("$stowr" m x.lib | grep -c '^[A-Z][a-z][a-z] ') $("$stowr" m x.lib | grep -c '^ \{16\}[a-z]')"
check "m d: the defining module and the type letter" "                a.obj
                 D" "$("$stowr" md a x.lib | tail -2)"
check "m u: an undefined symbol matches too" "                a.obj
                 U" "$("$stowr" mu _ext x.lib | tail -2)"
check "m d after -u: undefined symbols do not match" "" "$("$stowr" -u md ext x.lib)"
"$stowr" mz a x.lib 2> mz.err
check "m: bad subkey status" 6 $?
check "m: bad subkey text" "Subkeys: d(defined) u(ndefined)" "$(cat mz.err)"

# -- r replaces in place and appends in command-line order ---------------------------------
cp x.lib before.lib
obj a2.obj <<'D'
ident ZOR 3.11
sym _anew 0 text GLOBAL
end
D
mv a.obj a.keep && cp a2.obj a.obj
"$stowr" r x.lib empty.obj a.obj 2> r2.err
check "r: the module without symbols warns" "module empty.obj defines no symbols (warning)" "$(cat r2.err)"
check "r: replaced in place, new ones appended" "a.obj b.obj c.obj empty.obj " "$(names x.lib)"
check "r: the new entry's symbols" "                D _anew" "$("$stowr" s x.lib a.obj | tail -1)"
mv a.keep a.obj
check "-w silences the warning" "" "$("$stowr" -w r w.lib empty.obj 2>&1)"

# -- d, o -------------------------------------------------------------------------------------
cp before.lib d.lib
sum=$(sha256sum < d.lib)
"$stowr" d d.lib b.obj nosuch.obj 2> d.err
check "d: a missing name stops the whole run" 5 $?
check "d: its message" "no such module: nosuch.obj" "$(cat d.err)"
check "d: the library is unchanged" "$sum" "$(sha256sum < d.lib)"
"$stowr" -q d d.lib nosuch.obj 2> dq.err
check "-q: still counted" 5 $?
check "-q: not printed" "" "$(cat dq.err)"
"$stowr" d d.lib b.obj
check "d: deleted" "a.obj c.obj " "$(names d.lib)"
"$stowr" o x.lib c.obj nosuch.obj b.obj
check "o: named first in their order, then the rest" "c.obj b.obj a.obj empty.obj " "$(names x.lib)"
check "o: bodies move with their entries" 0 "$(mkdir o && cd o && "$stowr" x ../x.lib c.obj && cmp -s c.obj ../c.obj; echo $?)"

# -- library names, -i, directories ---------------------------------------------------------
"$stowr" r plain a.obj 2> plain.err
check "r: a name without the extensions warns" "library file names should have .lib, .lpp or .a extension: plain (warning)" "$(cat plain.err)"
mkdir -p sub && cp c.obj sub/c.obj
"$stowr" r dir.lib sub/c.obj && "$stowr" -i r base.lib sub/c.obj
check "a directory part is stored" "sub/c.obj " "$(names dir.lib)"
check "-i stores the base name" "c.obj " "$(names base.lib)"
check "x recreates the directory" 0 "$(mkdir xd && cd xd && "$stowr" x ../dir.lib && cmp -s sub/c.obj ../c.obj; echo $?)"
touch -d '2001-01-01' old.lib 2>/dev/null; rm -f old.lib
check "an empty library is four zero bytes" "00000000" "$("$stowr" r e.lib >/dev/null; "$stowr" d e.lib nosuch 2>/dev/null; cp before.lib e2.lib; "$stowr" d e2.lib a.obj b.obj c.obj; od -An -tx1 e2.lib | tr -d ' \n')"

# -- objects from two byte orders, unreadable files -----------------------------------------
obj be.obj <<'D'
ident ZOR 3.11 map32=3210 map16=10
order map32=3210 map16=10
sym _be 0 text GLOBAL
end
D
cp before.lib o2.lib
sum=$(sha256sum < o2.lib)
"$stowr" r o2.lib a.obj be.obj 2> be.err
check "r: a second byte order is refused" 6 $?
check "r: its message" "Bad object code format: be.obj: ident records do not match" "$(cat be.err)"
check "r: and the library is unchanged" "$sum" "$(sha256sum < o2.lib)"
"$stowr" r o2.lib nosuch.obj 2> no.err
check "r: a module file that cannot be opened" "2 Can't open nosuch.obj" "$? $(cat no.err)"
check "r: library unchanged again" "$sum" "$(sha256sum < o2.lib)"
"$stowr" m nosuch.lib 2> nolib.err
check "m: a library that cannot be opened" "2 Can't open nosuch.lib" "$? $(cat nolib.err)"
check "no temporary library is left behind" "" "$(ls | grep '\.st')"
finish
