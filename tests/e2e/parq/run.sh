#!/usr/bin/env bash
# parq as a program: the empty unit's exact output, the driver's way of
# running it (one argument, @ and a response file), the exit statuses 0, 1
# and 255, the temporary files, and its output read back by the checker.
. "$(dirname "$0")/../lib.sh"
P=$zorbin/parq
CHECK=$builddir/tests/tools/pcode/pcode_check
w=$work
cd "$w" || exit 1
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# The empty unit: the signature line and nothing else.
: > empty.i
"$P" empty.i empty.parq "$w/strings.tmp" || bad "empty unit: status $?"
printf 'Version 3.2 OMBREL Software Intermediate Code\n' > want
cmp -s empty.parq want || bad "empty unit output: $(od -c empty.parq | head -3)"
[ ! -e strings.tmp ] || bad "string temporary file left behind"
"$CHECK" empty.parq || bad "checker rejects the empty unit"

# The driver's way: @ and a response file read through standard input.
printf '%s\n' '-Qn,0,near' '-v' '-u' '-r' '-fp' '--edf=nosuch.txt' "$w/empty.i" "$w/resp.parq" "$w/resp.tmp" > args.rsp
"$P" "@$w/args.rsp" > resp.out 2>&1 || bad "response file run: status $?"
cmp -s resp.parq want || bad "response file run output"
grep -q 'Could not open error description file nosuch.txt' resp.out || bad "--edf with a missing file: $(cat resp.out)"
[ ! -e resp.tmp ] || bad "string temporary file of the response run left behind"

# No file arguments: standard input to standard output; words from stdin
# when there is no argument at all.
printf 'int x;\n' > x.i
"$P" -V < x.i > stdin.parq 2>/dev/null || bad "stdin run: status $?"
head -1 stdin.parq | cmp -s - want || bad "stdin run output: $(cat stdin.parq)"
"$CHECK" stdin.parq || bad "checker rejects the stdin run's output"
grep -q '^"1 (stdin)$' stdin.parq || bad "stdin run: the input is named (stdin): $(cat stdin.parq)"

# Status 255 for an unknown option; nothing is created.
"$P" -X empty.i x.parq > unk.out 2>&1
st=$?
[ $st -eq 255 ] || bad "unknown option: status $st"
grep -q '(168) unknown option "-X"' unk.out || grep -q 'unknown option "-X"' unk.out || bad "unknown option message: $(cat unk.out)"
[ ! -e x.parq ] || bad "output made after an unknown option"
"$P" --nosuch empty.i x.parq > /dev/null 2>&1
[ $? -eq 255 ] || bad "unknown long option: status"

# Status 1: a missing input (fatal 141), an error in the unit, a failed close.
"$P" missing.i m.parq > miss.out 2>&1
[ $? -eq 1 ] || bad "missing input: status"
grep -q "can't open input file \"missing.i\"" miss.out || bad "missing input message: $(cat miss.out)"
printf '#bogus\nint x;\n' > err.i
"$P" err.i err.parq > err.out 2>&1
[ $? -eq 1 ] || bad "illegal directive: status"
grep -q '^     1:	#bogus$' err.out && grep -q '(224) illegal "#" directive' err.out || bad "source context form: $(cat err.out)"
"$P" -E err.i err.parq > err.out 2>&1
grep -q '^err.i: 1: (224) illegal "#" directive (error)$' err.out || bad "error line format: $(cat err.out)"
if [ -w /dev/full ]; then
  "$P" empty.i /dev/full > full.out 2>&1
  [ $? -eq 1 ] || bad "write to a full device: status"
  grep -q 'close error' full.out || bad "close error message: $(cat full.out)"
fi
# -W with "!": warnings count as errors
printf 'char c = 0x\x01 ;\n' > warn.i
"$P" 'warn.i' w1.parq > /dev/null 2>&1
s1=$?
"$P" '-W0!' warn.i w2.parq > /dev/null 2>&1
s2=$?
[ $s1 -eq 1 ] && [ $s2 -eq 1 ] || bad "statuses with errors: $s1 $s2"
printf 'int a = 1;\n#pragma regarg\nchar *s = "ab"\n"cd";\n' > w.i
"$P" w.i w3.parq > /dev/null 2>&1 || bad "warning only: status $?"
"$P" '-W-9!' w.i w4.parq > /dev/null 2>&1
[ $? -eq 1 ] || bad "warning counted as error with -W!"

# --udf writes the information page with the command line.
mkdir udf
(cd udf && "$P" --udf=page.html ../empty.i u.parq 2>/dev/null) || bad "--udf run: status $?"
grep -q 'Parser information for' udf/page.html && grep -q 'Command Line Arguments for PARQ' udf/main_page.html \
  || bad "--udf page: $(cat udf/*.html 2>&1 | head -20)"

# -E<file> appends the diagnostics to that file.
echo "earlier line" > diag.txt
"$P" -Ediag.txt err.i e.parq > /dev/null 2>&1
head -1 diag.txt | grep -q 'earlier line' && grep -q '(224) illegal "#" directive' diag.txt || bad "-E<file>: $(cat diag.txt)"

# --ver prints the banner and ends with 0.
"$P" --ver > ver.out || bad "--ver status"
grep -q '2.32' ver.out || bad "--ver banner: $(cat ver.out)"

# #asm blocks and -S source lines reach the body, and the file reads back.
printf '# 1 "src/a.c"\nint x;\n#asm\n movlw 1\n#endasm\nint y;\n' > asm.i
"$P" -S asm.i asm.parq || bad "asm run: status $?"
"$CHECK" asm.parq || bad "checker rejects the asm output: $(cat asm.parq)"
grep -q '^\[; <"  movlw 1 ;# ">$' asm.parq || bad "asm record: $(cat asm.parq)"
grep -q '^\[; ;a.c: 1: int x;$' asm.parq || bad "source line record: $(cat asm.parq)"
grep -q '^\[; ;a.c: 5: int y;$' asm.parq || bad "source line record after the block: $(cat asm.parq)"

# -C writes the cross-reference file named after the input.
"$P" -C asm.i c.parq || bad "-C run: status $?"
[ -f asm.crf ] && head -1 asm.crf | grep -q '^~asm.i$' || bad "cross-reference file: $(cat asm.crf 2>&1)"

"$P" -C/nonexistent/dir/x.crf empty.i c2.parq > c2.out 2>&1 || bad "-C with a file that cannot be made: status $?"
grep -q "(338) can't create xref file \"/nonexistent/dir/x.crf\"" c2.out || bad "-C warning: $(cat c2.out)"

# A stray "}" at file level is reported once and passed over: the parser
# goes on with the next declaration instead of meeting the brace again and
# again until the error limit stops it.
printf 'int a;\n}\nint b;\n' > brace.i
timeout 10 "$P" --emax=100000 brace.i brace.parq > brace.out 2>&1
st=$?
[ $st -eq 1 ] || bad "stray brace: status $st"
[ "$(grep -c '(314)' brace.out)" -eq 1 ] || bad "stray brace: 314 not once: $(head -c 400 brace.out)"
grep -q '^\[v _b ' brace.parq || bad "stray brace: the declaration after it is lost"

exit $fail
