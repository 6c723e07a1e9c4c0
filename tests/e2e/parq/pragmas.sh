#!/usr/bin/env bash
# Pragmas: the records they write (and where), the settings they change,
# their messages, and pragma words that hold "%" written as plain text.
. "$(dirname "$0")/../lib.sh"
P=$zorbin/parq
w=$work
cd "$w" || exit 1
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# Records of the body stream, each behind its line marker.
cat > body.i <<'X'
#pragma interrupt_level 9 1
#pragma warning disable 359,1498
#pragma pack 2 return_offset 4
#pragma psect a%s%n%d
#pragma varregs
#pragma dump one two
#pragma warning push
#pragma warning pop
int x;
X
"$P" -E body.i body.parq > body.out 2>&1
[ $? -eq 1 ] || bad "body unit: status (332 is an error)"
for rec in '[p l 9 ]' '[p l 1 ]' '[p n 359,1498 ]' '[p p 2 ]' '[p r 4 ]' '[p s a%s%n%d ]' \
           '[p v , ]' '[p d one two ]' '[p k ]' '[p o ]'; do
  grep -qxF "$rec" body.parq || bad "record $rec missing: $(cat body.parq)"
done
[ "$(grep -c '(332)' body.out)" -eq 1 ] || bad "332 once for 9 and not for 1: $(cat body.out)"

# Records of the output stream come before the body's line markers.
printf '#pragma text code1\n#pragma stack_size 40\n#pragma addrqual Require\n#pragma qv a  b\nint y;\n' > out.i
"$P" out.i out.parq > out.out 2>&1 || bad "output-stream unit: status $?: $(cat out.out)"
sed -n 2,5p out.parq > got
printf '%s\n' '[p s text=code1 ]' '[p b 40 ]' '[p addrqual Require ]' '[p z a b ]' > want
cmp -s got want || bad "output-stream records: $(cat out.parq)"

# Messages: the table of pragma lines and the message each must raise.
while IFS='|' read -r line msg; do
  printf '%s\nint z;\n' "$line" > m.i
  "$P" -E m.i m.parq > m.out 2>&1
  grep -qF "$msg" m.out || bad "'$line' should raise $msg: $(cat m.out)"
done <<'X'
#pragma pack x|(212) missing number after pragma "pack"
#pragma pack x|(335) unknown pragma "x"
#pragma interrupt_level|(214) missing number after pragma "interrupt_level"
#pragma switch|(215) missing argument to pragma "switch"
#pragma psect|(216) missing name after pragma "text" or "psect"
#pragma stack_size|(217) missing argument to pragma "stack_size"
#pragma printf_check|(219) missing name after pragma "printf_check"
#pragma printf_check f nosuchq|(334) unknown qualifier in pragma "printf_check"
#pragma strings nosuchq|(333) unrecognized qualifier name after "strings"
#pragma intrinsic|(1434) missing name after pragma "intrinsic"
#pragma warning disable|(1412) missing argument to pragma "warning disable"
#pragma warning disable 99999|(1409) warning number used with pragma "warning" is invalid
#pragma warning sideways|(335) unknown pragma "sideways"
#pragma addrqual|(1377) missing argument to pragma "addrqual"
#pragma addrqual maybe|(1378) syntax error in pragma "addrqual"
#pragma kvg|(1377) missing argument to pragma "kvg"
#pragma kvg on extra|(1378) syntax error in pragma "kvg"
#pragma libnum -1|(1378) syntax error in pragma "libnum"
#pragma qv|(1378) syntax error in pragma "qv"
#pragma %s%n%s|(335) unknown pragma "%s%n%s"
X

# A record text longer than the record limit is reported, not cut silently.
long=$(printf 'r%.0s' $(seq 300))
printf '#pragma psect %s\nint z;\n' "$long" > long.i
"$P" -E long.i long.parq > long.out 2>&1
grep -qF '(1378) syntax error in pragma "psect"' long.out || bad "over-long psect: $(cat long.out)"
grep -q "$long" long.parq && bad "over-long psect written"

# "libnum" then "minkvg_subsets": the conflict once; a warning disabled by
# the pragma is not printed afterwards.
printf '#pragma libnum 1\n#pragma minkvg_subsets 0\n#pragma minkvg_subsets 1\nint z;\n' > k.i
"$P" -E k.i k.parq > k.out 2>&1
[ "$(grep -c 'minkvg_subsets and libnum are incompatible' k.out)" -eq 1 ] || bad "libnum conflict once: $(cat k.out)"

# -G texts are handled as pragma lines once the output is open.
printf 'int z;\n' > g.i
"$P" -Gpack\ 8 g.i g.parq > g.out 2>&1 || bad "-G: status $?: $(cat g.out)"
grep -qxF '[p p 8 ]' g.parq || bad "-G pragma record: $(cat g.parq)"

# The function-list pragmas: a declared function's "[v" record, then the
# joined words; a name that is no function is reported.
printf 'void f(void);\n#pragma regsused f wreg fsr0\n#pragma callname f a b\n#pragma callsizes g 1\n' > fl.i
"$P" -E fl.i fl.parq > fl.out 2>&1
grep -qxF '[p u _f wreg,fsr0 ]' fl.parq || bad "regsused record: $(cat fl.parq)"
grep -qxF '[p c _f a b ]' fl.parq || bad "callname record: $(cat fl.parq)"
grep -qF '(254) undefined function: "g"' fl.out || bad "callsizes of no function: $(cat fl.out)"

exit $fail
