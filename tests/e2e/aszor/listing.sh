#!/usr/bin/env bash
# aszor -L: the listing and the relocatable listing beside the object, pages
# of the length -F gives, the symbol table after the program, and the link
# to both in the object file.
set -u
. "$(dirname "$0")/lib.sh"

{
    printf '\tpsect\ttext,class=CODE,delta=2\n\tglobal\t_main\n_main:\n'
    for i in $(seq 1 80); do printf '\tmovlw\t%d\n' "$i"; done
    printf '\tgoto\t_main\n'
} >p.as
"$as" -mcpu=16w1330 -L -F60 p.as 2>err || bad "listing run: $(cat err)"
for f in p.obj p.lst p.rlf; do [ -s $f ] || bad "$f missing"; done
# rows: line number, relocatable address, the words, the text in column 32
row() { printf '%6d %-25s%s' "$1" "$2" "$3"; }
grep -qxF "$(row 12 " 0004' 3005 " "	movlw	5")" p.lst || bad "a row: $(sed -n 17p p.lst)"
grep -qxF "$(row 88 " 0050' 2800' " "	goto	_main")" p.lst || bad "the relocatable jump: $(grep goto p.lst)"
[ "$(grep -c 'Korvel RAVIK QVT Assembler' p.lst)" = 2 ] || bad "two program pages"
grep -q "Korvel Technology ZOR Macro Assembler .* Page 3$" p.lst || bad "symbol table on page 3"
grep -q "^ *_main 0000  $" p.lst || bad "the symbol table: $(tail -2 p.lst)"
[ "$(tr -cd '\f' <p.lst | wc -c)" = 3 ] || bad "form feeds"
"$dump" p.obj >d.txt 2>&1 || bad "dump of the object"
grep -q "LISTRELOC" d.txt && grep -q "p.rlf" d.txt || bad "the object names the relocatable listing"
"$dump" p.rlf >r.txt 2>&1 || bad "dump of the relocatable listing"
grep -q "LR_TEXT" r.txt && grep -q "LR_RELOC" r.txt || bad "relocatable listing records"

# without -L nothing but the object
"$as" -mcpu=16w1330 -Onolist.obj p.as 2>err || bad "object run: $(cat err)"
[ -e nolist.lst ] && bad "a listing without -L"
finish
