#!/usr/bin/env bash
# --memmap: zorc18 reads a linker map (a real link of the linker stand-in)
# and prints the usage maps the --summary word asks for; an unreadable map
# is message 141 and status 1.
set -u
driver_bin=${1:?path of the built zorc18}
. "$(dirname "$0")/../lib.sh"
cp -r "$(dirname "$stage")" "$work/inst"
bin=$(echo "$work"/inst/v*/zor/bin)
cp "$driver_bin" "$bin/zorc18"
unset OBC_ERR_FORMAT OBC_WARN_FORMAT OBC_MSG_FORMAT QVT_OPTIONS
cd "$work"
map=$fixtures/reports/prog.map

out=$("$bin/zorc18" --chip=18w2410 --summary=psect,mem --memmap="$map" 2>&1); rc=$?
check "status" 0 "$rc"
check "psect rows" " bank0     |          | 0020h - 0023h | 4 units  
 reset_vec |          | 0000h - 0001h | 2 units  
 text      |          | 0002h - 0005h | 4 units  " "$(printf '%s\n' "$out" | grep -E '^ (bank0|reset_vec|text) ')"
check "memory summary" "Memory Summary:
    Extra sections       used     Ah (    10)" "$(printf '%s\n' "$out" | sed -n '/^Memory Summary:/,/^$/p' | grep -E '^(Memory Summary:|    Extra sections)')"
check "no report files" "" "$(ls "$work" | grep -E '\.(pum|mum|mcu|hum)$')"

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
