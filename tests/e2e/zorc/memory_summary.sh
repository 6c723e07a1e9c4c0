#!/usr/bin/env bash
# The memory summary of the bundled example built by the staged zorc: the
# 10/12/14/16 families address program memory, configuration words and ID
# locations in words, so those figures are word counts labelled "words",
# shown as they are (the one configuration word of the 16W724 is 1 of 1
# word), in the summary on the screen and in the XML summary alike; the
# byte-addressed 18 family keeps "bytes".
. "$(dirname "$0")/../lib.sh"
unset QVT_OPTIONS OBC_ERR_FORMAT OBC_WARN_FORMAT OBC_MSG_FORMAT QV_STANDIN_STATUS QV_STANDIN_SCENARIO
cd "$work" || exit 1
cp "$srcdir"/examples/counter/* .
printf '\tpsect idloc,class=IDLOC,delta=2\n\tdw 1,2,3,4\n\tend\n' >idloc.as

"$zorbin/zorc" -P --chip=16w724 --runtime=default,+no_startup -Ocounter.hex --summary=mem,class,xmlfull \
  main.as table.as delay.as config.as idloc.as >out 2>&1
check "build status" 0 "$?"
check "memory summary" "Memory Summary:
    Program space        used    2Bh (    43) of  1000h words   (  1.0%)
    Data space           used     4h (     4) of   150h bytes   (  1.2%)
    EEPROM space         used     0h (     0) of   100h bytes   (  0.0%)
    Data stack space     None available
    Configuration bits   used     1h (     1) of     1h word    (100.0%)
    ID Location space    used     4h (     4) of     4h words   (100.0%)" "$(sed -n '/^Memory Summary:/,/^$/p' out | sed '$d')"
check "class usage of the word classes" "    CODE                 used    2Bh (    43) of  1000h words   (  1.0%)
    CONFIG               used     1h (     1) of     1h word    (100.0%)
    IDLOC                used     4h (     4) of     4h words   (100.0%)" "$(grep -E '^    (CODE|CONFIG|IDLOC) ' out)"
# the image holds what the summary counts: 39 program words, the four ID
# words at 2000h and the configuration word at 2007h (byte addresses twice those)
check "image ranges" "Data:   0000 - 0055
        4000 - 4007
        400E - 400F" "$(srec_info counter.hex -intel | sed -n '/^Data:/,$p')"

check "memory.xml is well-formed" "" "$(xmllint --noout memory.xml 2>&1)"
xml() { xmllint --xpath "string(//memory[@name='$1']/$2)" memory.xml; }
check "XML: program space" "words 4096 43 4053" "$(xml 'Program space' units) $(xml 'Program space' length) $(xml 'Program space' used) $(xml 'Program space' free)"
check "XML: configuration bits" "words 1 1 0" "$(xml 'Configuration bits' units) $(xml 'Configuration bits' length) $(xml 'Configuration bits' used) $(xml 'Configuration bits' free)"
check "XML: ID locations" "words 4 4" "$(xml 'ID Location space' units) $(xml 'ID Location space' length) $(xml 'ID Location space' used)"
check "XML: data space stays in bytes" "bytes 336" "$(xml 'Data space' units) $(xml 'Data space' length)"

# The 18 family addresses its program memory in bytes.
printf '\tpsect text,class=CODE,reloc=2\n\tglobal _main\n_main:\n\tnop\n\tgoto _main\n\tend _main\n' >m18.as
"$zorbin/zorc18" --chip=18w2410 --runtime=default,+no_startup -Om18.hex m18.as >out 2>&1
check "18 family build status" 0 "$?"
check "18 family: program and ID locations in bytes" "2 0" \
  "$(grep -cE '^    (Program space|ID Location space) .* bytes ' out) $(grep -c ' words ' out)"
finish
