#!/usr/bin/env bash
# --memmap: the drivers read a linker map (a real link of the linker
# stand-in) and print the usage maps the --summary word asks for, the same
# summary as after the link itself; an unreadable map is message 141 and
# status 1.
set -u
driver_bin=${1:?path of the built zorc18}
. "$(dirname "$0")/../lib.sh"
cp -r "$(dirname "$stage")" "$work/inst"
bin=$(echo "$work"/inst/v*/zor/bin)
cp "$driver_bin" "$bin/zorc18"
unset OBC_ERR_FORMAT OBC_WARN_FORMAT OBC_MSG_FORMAT QVT_OPTIONS
cd "$work"
map=$fixtures/reports/prog.map

# Without a device every class of the map is an extra section.
out=$("$bin/zorc18" --summary=psect,mem --memmap="$map" 2>&1); rc=$?
check "status" 0 "$rc"
check "psect rows" " bank0     |          | 0020h - 0023h | 4 units  
 reset_vec |          | 0000h - 0001h | 2 units  
 text      |          | 0002h - 0005h | 4 units  " "$(printf '%s\n' "$out" | grep -E '^ (bank0|reset_vec|text) ')"
check "memory summary" "Memory Summary:
    Extra sections       used     Ah (    10)" "$(printf '%s\n' "$out" | sed -n '/^Memory Summary:/,/^$/p' | grep -E '^(Memory Summary:|    Extra sections)')"
check "no report files" "" "$(ls "$work" | grep -E '\.(pum|mum|mcu|hum)$')"

# With a device the map's classes are the device's: its spaces hold them,
# the family's psects give units and contents, and the data stack of a
# compiled-stack program is left out as after a link.
out=$("$bin/zorc18" --chip=18w2410 --summary=psect,mem --memmap="$map" 2>&1); rc=$?
check "device: status" 0 "$rc"
check "device: psect rows" " reset_vec |                          | 0000h - 0001h | 2 bytes  
 text      | Program and library code | 0002h - 0005h | 4 bytes  
 bank0     |                          | 0020h - 0023h | 4 bytes  " "$(printf '%s\n' "$out" | grep -E '^ (bank0|reset_vec|text) ')"
summary=$(printf '%s\n' "$out" | sed -n '/^Memory Summary:/,/^$/p')
check "device: program and data" "    Program space        used     6h (     6) of  4000h bytes   (  0.0%)
    Data space           used     4h (     4) of   300h bytes   (  0.5%)" "$(printf '%s\n' "$summary" | grep -E '^    (Program|Data) space')"
check "device: no extra sections, no stack" "" "$(printf '%s\n' "$summary" | grep -E 'Extra sections|stack')"

# The summary of a map is the one the link printed, for both drivers: an
# 18-family C program, and the four modules of the counter example on a
# mid-range device (code, common and bank 0 data, a configuration word).
summary_of() { sed -n '/^Memory Summary:/,/^$/p'; }
printf 'int x;\nvoid main(void){x=1;}\n' > m.c
"$bin/zorc18" --chip=18w2410 -Mm.map m.c > link18.txt 2>&1
check "zorc18: link summary = memmap summary" "$(summary_of < link18.txt)" \
  "$("$bin/zorc18" --chip=18w2410 --memmap=m.map 2>&1 | summary_of)"
cp "$srcdir"/examples/counter/*.as "$srcdir"/examples/counter/*.h .
"$bin/zorc" -Q -P --chip=16w724 --runtime=default,+no_startup -Mc.map main.as table.as delay.as config.as > link.txt 2>&1
check "zorc: link summary has the configuration space" 1 "$(summary_of < link.txt | grep -c 'Configuration bits')"
check "zorc: link summary = memmap summary" "$(summary_of < link.txt)" \
  "$("$bin/zorc" --chip=16w724 --memmap=c.map 2>&1 | summary_of)"
check "zorc: the configuration psect's contents" 1 \
  "$("$bin/zorc" --chip=16w724 --summary=psect --memmap=c.map | grep -c '^ config    | User-programmed configuration bits | 2007h - 2007h |  1 word')"

out=$("$bin/zorc18" --chip=18w2410 --memmap="$work/none.map" 2>&1); rc=$?
check "unreadable map: status" 1 "$rc"
check "unreadable map: message" 1 "$(printf '%s\n' "$out" | grep -c "(141) can't open map file \"$work/none.map\"")"

# A map whose psect lines lack words warns and reads what it can.
printf 'TOTAL Name Link Load Length Space\nCLASS CODE\n text 2 2 4 0\n broken 2\n\n' > bad.map
out=$("$bin/zorc18" --chip=18w2410 --summary=psect --memmap=bad.map 2>&1); rc=$?
check "faulty map: status" 0 "$rc"
check "faulty map: warnings" "2" "$(printf '%s\n' "$out" | grep -c -E '\((162|1520)\)')"
check "faulty map: the good row" 1 "$(printf '%s\n' "$out" | grep -c '^ text ')"
finish
