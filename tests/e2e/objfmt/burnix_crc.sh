#!/usr/bin/env bash
# burnix -UB: the record stream with its running CRC, checked byte by byte:
# date and date check, name, symbol, address and data records, the end
# record's CRC over the stream, the trailer; -V turns the fields around.
source "$(dirname "$0")/lib.sh"

# crc16 HEXBYTE... : the stream's CRC (bits least significant first, 0x8005).
crc16() {
  local r=0 b i bit
  for b in "$@"; do
    b=$((16#$b))
    for ((i = 0; i < 8; i++)); do
      bit=$(((b >> i) & 1))
      if (( ((r >> 15) & 1) != bit )); then r=$((((r << 1) ^ 0x8005) & 0xFFFF)); else r=$(((r << 1) & 0xFFFF)); fi
    done
  done
  printf '%04X' $r
}
check "CRC of abc" 1CE9 "$(crc16 61 62 63)"
bytes() { xxd -p -u "$1" | tr -d '\n' | sed 's/../& /g'; }
le16() { echo "${1:2:2} ${1:0:2}"; }
today=$(printf '%02X %02X %02X' $((10#$(date +%d))) $((10#$(date +%m))) $(($(date +%Y) - 1900)))

obj syms.obj <<'D'
ident ZOR 3.11
text 0x10 "" 3F 01
sym _main 0x1A text GLOBAL ; 2tmp 5 "" ; _ext 0 "" GLOBAL EXTERN ; _d 2 data
start 0x10
end
D
"$burnix" -UB syms.obj out.ubr
check "status" 0 $?
read -r -a b <<< "$(bytes out.ubr)"
check "date record" "4D $today" "${b[*]:0:4}"
check "date check" "3F $(le16 $(crc16 4D $today 3F))" "${b[*]:4:3}"
check "name record" "01 04 03 10 $today 03 6F 75 74" "${b[*]:7:11}"
# Symbols: kind, class (2 bytes), value (4), length, name, three zeros.
check "global in text" "4C 02 01 00 1A 00 00 00 05 5F 6D 61 69 6E 00 00 00" "${b[*]:18:17}"
check "digit name gets #" "4C 03 00 00 05 00 00 00 05 23 32 74 6D 70 00 00 00" "${b[*]:35:17}"
check "global extern" "4C 05 00 00 00 00 00 00 04 5F 65 78 74 00 00 00" "${b[*]:52:16}"
check "local in data" "4C 04 03 00 02 00 00 00 02 5F 64 00 00 00" "${b[*]:68:14}"
check "address and data" "51 01 10 00 00 00 39 02 3F 01" "${b[*]:82:10}"
check "end record" "3D 00 00 10 00 00 00" "${b[*]:92:7}"
check "CRC over name to end" "$(le16 $(crc16 ${b[*]:7:92}))" "${b[*]:99:2}"
check "trailer, no newline" "FF" "${b[*]:101}"

obj bare.obj <<'D'
ident ZOR 3.11
end
D
"$burnix" -UB bare.obj bare.ubr
read -r -a b <<< "$(bytes bare.ubr)"
check "bare: date, check, name (no dot), end, trailer" 29 "${#b[@]}"
check "bare: name without extension" "01 04 03 10 $today 04 62 61 72 65" "${b[*]:7:12}"
check "bare: CRC" "$(le16 $(crc16 ${b[*]:7:19}))" "${b[*]:26:2}"

"$burnix" -UB -V syms.obj rev.ubr
read -r -a b <<< "$(bytes rev.ubr)"
check "-V: date check high byte first" "3F $(crc16 4D $today 3F | sed 's/../& /; s/ $//')" "${b[*]:4:3}"
check "-V: address high byte first" "51 01 00 00 00 10" "${b[*]:82:6}"
check "-V: start address" "3D 00 00 00 00 00 10" "${b[*]:92:7}"
check "-V: CRC" "$(crc16 ${b[*]:7:92} | sed 's/../& /; s/ $//')" "${b[*]:99:2}"

obj be.obj <<'D'
ident ZOR 3.11 map32=3210 map16=10
text 0x10 "" 3F
end
D
"$burnix" -UB be.obj be.ubr
read -r -a b <<< "$(bytes be.ubr)"
check "maps 1 0: byte-order byte 2" "01 04 02" "${b[*]:7:3}"
check "maps 3 2 1 0: address high byte first" "51 01 00 00 00 10" "${b[*]:17:6}"

# Data records hold at most 255 bytes; unwritten bytes are passed over.
{ printf 'ident ZOR 3.11\ntext 0 ""'; for i in $(seq 1 300); do printf ' %02X' $((i & 255)); done
  printf '\ntext 400 "" AA\nend\n'; } | "$mkobj" - long.obj
"$burnix" -UB long.obj long.ubr
read -r -a b <<< "$(bytes long.ubr)"
check "first data record: 255 bytes" "51 01 00 00 00 00 39 FF 01" "${b[*]:19:9}"
check "second data record: 45 bytes at 255" "51 01 FF 00 00 00 39 2D" "${b[*]:$((19 + 8 + 255)):8}"
check "third record after the gap" "51 01 90 01 00 00 39 01 AA" "${b[*]:$((19 + 8 + 255 + 8 + 45)):9}"

finish
