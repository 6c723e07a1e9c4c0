#!/usr/bin/env bash
# Messages point at the line: what the assembler finds after parsing (while
# it sizes, encodes and writes the object) names the source line of the
# statement, run on its own, through zorc (also for a source the
# preprocessor made, whose line markers name the user's file) and through
# the gcc-style front end; a statement that begins with an unknown word or
# ends before its operand says so.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
zorc=$bin/zorc
qvtcc=$stage/bin/qvt-cc

cat >t.as <<'A'
	psect text,class=CODE,delta=2
	movlw 3
	call _nowhere
	bsf 5,9
	movlw 1FFh
	nop
A
placed='t.as: 3: (800) undefined symbol "_nowhere"
t.as: 4: (842) bad bit number
t.as: 5: (1352) truncation of operand value (0x1ff) to 8 bits (warning)'
run 1 -mcpu=16w724 t.as || bad "status of the run"
check "aszor: each message names its line" "$placed" "$(cat err)"
# the driver's messages, and its passes', are on its standard output
"$zorc" -Q --chip=16w724 -C t.as >out 2>&1
check "zorc: the same places" "$placed" "$(grep -v '(908)' out)"
cp t.as t.s
"$qvtcc" -mcpu=16w724 -c t.s >out 2>&1
check "qvt-cc: the places in the gcc form" 't.s:3: error: (800) undefined symbol "_nowhere"
t.s:4: error: (842) bad bit number
t.s:5: warning: (1352) truncation of operand value (0x1ff) to 8 bits' "$(grep -v '(908)' out)"
# a statement of an include file names that file and its own line; one a
# macro made names the line of the call
printf '\tnop\n\tcall _gone\n' >inc.inc
printf 'jump macro where\n\tgoto where\n\tendm\n\tpsect text,class=CODE,delta=2\n\tinclude "inc.inc"\n\tjump _far\n\tbsf 5,9\n' >mi.as
run 1 -mcpu=16w724 mi.as || bad "status with messages from an include file and a macro"
check "an include file's line, a macro call's line" 'inc.inc: 2: (800) undefined symbol "_gone"
mi.as: 6: (800) undefined symbol "_far"
mi.as: 7: (842) bad bit number' "$(cat err)"
# sizing walks the program more than once: a temporary label that is not
# there is reported once, at its reference
printf '\tpsect text,class=CODE,delta=2\n\tnop\n\tgoto 2f\n\tgoto 1b\n' >l.as
run 1 -mcpu=16w724 l.as || bad "status with undefined temporary labels"
check "undefined temporary labels" "l.as: 3: (803) undefined temporary label
l.as: 4: (803) undefined temporary label" "$(cat err)"

# A preprocessed source: the messages, and the object's line records, name
# the lines of the user's file, not of the preprocessor's output.
printf '; the bit\n#define BIT 9\n\n\tpsect text,class=CODE,delta=2\n\tbsf 5,BIT\n\tnop\n' >a.S
"$zorc" -Q --chip=16w724 -C -P a.S >out 2>&1
check "zorc -P: the user's line" "a.S: 5: (842) bad bit number" "$(grep -v '(908)' out)"
sed -i 's/define BIT 9/define BIT 3/' a.S
"$zorc" -Q --chip=16w724 -C -P a.S >out 2>&1 || bad "zorc -P: $(cat out)"
check "zorc -P: line records of the user's lines" "a.S FILNAM
5 LINENO
6 LINENO" "$("$bin/dump" a.obj | awk '$NF == "FILNAM" { print $1, $NF } $NF == "LINENO" { print $1, $NF }')"

# Syntax errors: the word the assembler does not know, or the missing
# operand, where the line shows which; a plain syntax error otherwise.
while IFS='|' read -r line want; do
  printf '\tpsect text,class=CODE,delta=2\n%s\n' "$line" >s.as
  run 1 -mcpu=16w724 s.as || bad "status for [$line]"
  check "message for [$line]" "s.as: 2: $want" "$(cat err)"
done <<'T'
	movxx 3|(1235) unknown keyword movxx
foo|(1235) unknown keyword foo
lab:	nopp	; a word that is no instruction after a label|(1235) unknown keyword nopp
	addlw|(847) operand error
	addlw	; the comment ends the line early|(847) operand error
	bsf 5|(847) operand error
x	equ|(847) operand error
	movlw 3 3|(876) syntax error
	movlw )|(876) syntax error
	include "s.as" ; a comment here|(876) syntax error
T
finish
