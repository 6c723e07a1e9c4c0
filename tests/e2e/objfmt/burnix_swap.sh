#!/usr/bin/env bash
# An image of 300 pages (twice the 150 kept in memory) written in an order
# that sends pages to the swap file and brings them back: the binary and
# Intel HEX outputs must equal a reference laid out byte by byte with dd.
source "$(dirname "$0")/lib.sh"

pages=300
# chunk PAGE PASS: sets addr and hex to the address and bytes that pass
# writes into the page (no subshell: the script makes 1200 of them).
chunk() {
  local p=$1 pass=$2 n i b
  if [ "$pass" = 1 ]; then addr=$((p * 1024 + (p % 50) * 8)); n=16; else addr=$((p * 1024 + 900)); n=8; fi
  hex=
  for ((i = 0; i < n; i++)); do printf -v b '%02X' $(((p * 7 + i + pass * 31) & 255)); hex+=$b; done
}
{
  echo 'ident ZOR 3.11'
  # First every page in ascending order, then every page again: each page
  # of the second pass was sent out by the first and must come back.
  for pass in 1 2; do
    for ((p = 0; p < pages; p++)); do
      chunk $p $pass
      echo "text $addr \"\" $hex"
    done
  done
  echo end
} > swap.desc
"$mkobj" swap.desc swap.obj || fail "mkobj"

size=$(((pages - 1) * 1024 + 908))
truncate -s $size ref.bin
for pass in 1 2; do
  for ((p = 0; p < pages; p++)); do
    chunk $p $pass
    echo "$hex" | xxd -r -p | dd of=ref.bin bs=1 seek=$addr conv=notrunc status=none
  done
done

"$burnix" -B swap.obj out.bin 2> err.txt
check "binary: status" 0 $?
check "binary: no messages" "" "$(cat err.txt)"
check "binary equals the reference" 0 "$(cmp out.bin ref.bin >/dev/null; echo $?)"
"$burnix" -I swap.obj out.hex
check "HEX valid" 0 "$(srec_info out.hex -intel >/dev/null 2>&1; echo $?)"
check "HEX equals the reference" 0 \
  "$(srec_cmp out.hex -intel -fill 0 0 $size ref.bin -binary >/dev/null 2>&1; echo $?)"
# The same data, each page written once in descending order: same image.
{ echo 'ident ZOR 3.11'
  for ((p = pages - 1; p >= 0; p--)); do
    for pass in 2 1; do chunk $p $pass; echo "text $addr \"\" $hex"; done
  done
  echo end; } | "$mkobj" - down.obj
"$burnix" -I down.obj down.hex
check "page order does not change the output" 0 "$(cmp out.hex down.hex >/dev/null; echo $?)"
# A checksum over the whole image reads every page through the swap file.
printf '0-%X %X -%X\n' $((size - 1)) $((size + 4)) $((size + 7)) > all.cs
"$burnix" -I -Call.cs swap.obj sum.hex 2> sum.err
want=$(od -An -v -tu1 ref.bin | tr -s ' ' '\n' | awk 'NF { s += $1 } END { printf "%X", s }')
check "checksum over the swapped image" 1 "$(grep -c "32-bit checksum $want placed at" sum.err)"

finish
