#!/usr/bin/env bash
# The bundled example built by the staged zorc (preprocessed by macrox,
# assembled by aszor, linked by the linker stand-in, converted by burnix):
# srec_info reads the image, every word of the image is the objects' word
# relocated on its own (image_words.py), nothing else is in it, and a few
# words whose meaning is plain are checked by hand. The passes run in order,
# each with its response file; a source that does not assemble stops the
# run before the link.
. "$(dirname "$0")/../lib.sh"
dump=$zorbin/dump
# the stand-in's log shows the outside passes; the staged ones are ours
export QV_STANDIN_LOG=$work/standin.log
unset QV_STANDIN_STATUS QV_STANDIN_ONLY QV_STANDIN_SCENARIO QV_STANDIN_SIGNAL QV_STANDIN_STDERR

expect_status 0 bash "$srcdir/examples/run.sh" "$stage" "$work/ex"
# (the driver's memory summary, when it prints one, comes first)
check "example output" "Image: $work/ex/counter.hex
Format: Intel Hexadecimal (MCS-86)
Data:   0000 - 0055
        400E - 400F" "$(tail -n 4 "$work/out")"
# The memory summary counts the program and the data memory the example uses.
check "memory summary: program and data space" "Program space        used    2Bh (    43)
Data space           used     4h (     4)" \
  "$(sed -n 's/^    \(Program space *used *[0-9A-F]*h ( *[0-9]*)\).*/\1/p; s/^    \(Data space *used *[0-9A-F]*h ( *[0-9]*)\).*/\1/p' "$work/out")"
cd "$work/ex" || exit 1
check "srec_info reads the image" 0 "$(srec_info counter.hex -intel >/dev/null 2>&1; echo $?)"

expect_status 0 python3 "$srcdir/tests/e2e/zorc/image_words.py" "$dump" counter.map counter.sym counter.hex \
  main.obj table.obj delay.obj config.obj
check "every word from the objects" "88 bytes checked, 0 differ" "$(tail -n 1 "$work/out")"

# word WORD-ADDRESS: the 14-bit word of the image there, as 4 hex digits.
word() {
  srec_cat counter.hex -intel -crop $(($1 * 2)) $(($1 * 2 + 2)) -offset -$(($1 * 2)) -o - -binary 2>/dev/null |
    xxd -p | sed 's/\(..\)\(..\)/\2\1/' | tr a-f A-F
}
sym() { awk -v n="$1" '$1 == n { print $2 }' counter.sym; }
main=$((0x$(sym _main)))
lookup=$((0x$(sym _lookup)))
# ljmp: the page of _main (bcf PCLATH,3: page 0) before the goto
check "reset vector: ljmp _main" "118A $(printf '%04X' $((0x2800 | (main & 0x7FF))))" "$(word 0) $(word 1)"
check "first word of _main: bsf STATUS,RP0" 1683 "$(word $main)"
check "configuration word" 3F72 "$(word 0x2007)"
# _lookup: movwf _index, movlw high, movwf PCLATH, movf, addlw low, btfsc,
# incf, movwf PCL, then the first pattern: retlw 3Fh
check "first pattern" 343F "$(word $((lookup + 8)))"
check "last pattern" 3407 "$(word $((lookup + 15)))"
check "addlw low(_digits)" "$(printf '%04X' $((0x3E00 | ((lookup + 8) & 0xFF))))" "$(word $((lookup + 4)))"

# The passes the driver ran, in order: macrox (the text, then the gcc-style
# dependency file) and aszor per module, then the link, the conversion, the
# HEX post-processing and the debug conversion.
bin=$(cd "$zorbin" && pwd)
mkdir -p "$work/v" && cd "$work/v" && cp "$srcdir"/examples/counter/* .
"$zorbin/zorc" -Q -P -V --chip=16w724 --runtime=default,+no_startup -Ocounter.hex \
  main.as table.as delay.as config.as >"$work/verbose" 2>&1
check "verbose build status" 0 "$?"
check "passes in order" "macrox macrox aszor macrox macrox aszor macrox macrox aszor macrox macrox aszor weldor burnix mergula travon" \
  "$(sed -n "s|^$bin/\([a-z0-9]*\) @.*|\1|p" "$work/verbose" | tr '\n' ' ' | sed 's/ $//')"
check "outside passes: the linker, the HEX and debug converters (once per build)" "weldor mergula travon weldor mergula travon" \
  "$(sed -n 's/^tool //p' "$QV_STANDIN_LOG" | tr '\n' ' ' | sed 's/ $//')"

# A module that does not assemble: aszor's error, status 1, no link.
printf '\tpsect\ttext,class=CODE,delta=2\n\tgoto\n' >bad.as
expect_status 1 "$zorbin/zorc" -Q --chip=16w724 --runtime=default,+no_startup -Obad.hex main.as bad.as
check "no image after a failed assembly" absent "$([ -e bad.hex ] && echo present || echo absent)"
finish
