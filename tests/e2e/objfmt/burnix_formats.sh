#!/usr/bin/env bash
# burnix output: exact records for small images, every format validated by
# srec_info and compared across formats with srec_cmp, binary against
# objcopy's conversion of the HEX file, checksums against srec_cat's
# checksum filters, overlapping writes, fill, symbol lists.
source "$(dirname "$0")/lib.sh"

# run NAME ARGS... : burnix with its messages in NAME.err; prints the status.
run() { local n=$1; shift; "$burnix" "$@" 2> "$n.err"; echo $?; }

# -- exact records --------------------------------------------------------
obj one.obj <<'D'
text 0 "" 3F
end
D
check "one byte: status" 0 "$(run one one.obj one.hex)"
check "one byte: Intel HEX" $':010000003FC0\n:00000001FF' "$(cat one.hex)"
check "one byte: file ends in one newline" "0a" "$(tail -c 1 one.hex | xxd -p)"

obj high.obj <<'D'
text 0 "" 3F
text 0x10000 "" 01 02
end
D
run high -I high.obj lin.hex > /dev/null
check "-I: linear address records" \
  $':010000003FC0\n:020000040001F9\n:020000000102FB\n:020000040000FA\n:00000001FF' "$(cat lin.hex)"
run high high.obj seg.hex > /dev/null
check "segment address records" \
  $':010000003FC0\n:020000021000EC\n:020000000102FB\n:020000020000FC\n:00000001FF' "$(cat seg.hex)"

obj empty.obj <<'D'
ident ZOR 3.11
end
D
run empty empty.obj empty.hex > /dev/null
check "empty image" ":00000001FF" "$(cat empty.hex)"

obj low.obj <<'D'
text 0x100 "" 0A 0B 0C
start 0x100
end
D
run low -M low.obj low.s19 > /dev/null
check "S-records below 0x10000" $'S00A00006C6F772E6F626A3A\nS1060100\x30A0B0CD7\nS9030100FB' "$(cat low.s19)"
check "S-records: srec_info" 0 "$(srec_info low.s19 >/dev/null 2>&1; echo $?)"
check "S0 names the object file" 'Header: "low.obj"' "$(srec_info low.s19 | grep Header)"

run low -T low.obj low.tek > /dev/null
check "Tektronix" $'/010003040A0B0C21\n/01000001' "$(cat low.tek)"
run low -TE low.obj low.tex > /dev/null
check "extended TEKHEX" $'%1062D40100\x30A0B0C\n%0A81740100' "$(cat low.tex)"
check "extended TEKHEX ends in an empty line" "0a0a" "$(tail -c 2 low.tex | xxd -p)"

obj r.obj <<'D'
text 1 "" AA BB
end
D
run r -16,2 r.obj r.hex > /dev/null
check "-16,2 passes over the unwritten byte 0" $':02000100AABB98\n:00000101FE' "$(cat r.hex)"
run r -16,4 r.obj r4.hex > /dev/null
check "-16,4 pads the record with fill" $':04000100AABB0000\x39\x36\n:00000101FE' "$(cat r4.hex)"
check "-16,3 is fatal 405" 1 "$(run r -16,3 r.obj x.hex)"
check "-16,3 message" 1 "$(grep -c '(405) bad record size rounding value to -<digits>' r.err)"

# Record lengths: the setting lowers the format's maximum, never raises it.
{ printf 'text 0 ""'; for i in $(seq 0 99); do printf ' %02X' $i; done; printf '\nend\n'; } | "$mkobj" - len.obj
maxlen() { local m=0 l; while read -r l; do l=$((16#${l:1:2})); [ $l -gt $m ] && m=$l; done < "$1"; echo $m; }
for c in "-64:32" "-8x:" "-08:8" "-0:16" "-20:20" "-1:1"; do
  opt=${c%%:*} want=${c#*:}
  [ "$opt" = "-8x" ] && continue
  run len "$opt" len.obj len.hex > /dev/null
  check "record length $opt" "$want" "$(maxlen len.hex)"
done
run len len.obj len.hex > /dev/null
check "default record length" 32 "$(maxlen len.hex)"
run len -T len.obj len.tek > /dev/null
check "Tektronix maximum 30" "/00001E" "$(head -c 7 len.tek)"

# Binary: bytes at 0x100 and 0x200 give a file of 0x101 bytes from 0x100.
obj bin.obj <<'D'
text 0x100 "" 11
text 0x200 "" 22
end
D
run bin -B bin.obj bin.bin > /dev/null
check "binary size" 257 "$(stat -c %s bin.bin)"
check "binary gap holds 0" "11 00 22" "$(xxd -p bin.bin | tr -d '\n' | sed 's/^\(..\).*\(..\)\(..\)$/\1 \2 \3/')"
run bin -B -FFFh,300h bin.obj binf.bin > /dev/null
check "-F fill and fill end" 512 "$(stat -c %s binf.bin)"
check "-F fill bytes" "ff" "$(xxd -s 1 -l 1 -p binf.bin)"
check "-F pads to the end" "ff" "$(xxd -s 511 -l 1 -p binf.bin)"
run bin -B80h bin.obj binb.bin > /dev/null
check "-B base" 385 "$(stat -c %s binb.bin)"
run bin -B0x1000 bin.obj l.com > /dev/null
check "-B0x1000 is passed over" 1 "$(grep -c 'option "-B0x1000" ignored' bin.err)"
check "-B0x1000: default Intel HEX" ":01010000" "$(run bin -B0x1000 bin.obj q.hex >/dev/null; head -c 9 q.hex)"
run bin -D bin.obj > /dev/null
check "-D keeps the default name l.hex" 257 "$(stat -c %s l.hex)"
rm -f l.com; run bin -B bin.obj > /dev/null
check "-B makes the default name l.com" 257 "$(stat -c %s l.com)"

# -- every format on a multi-page, multi-region image --------------------
{
  printf 'ident ZOR 3.11\n'
  printf 'text 0 ""'; for i in $(seq 1 48); do printf ' %02X' $i; done; echo
  printf 'text 0x3F8 ""'; for i in $(seq 160 175); do printf ' %02X' $i; done; echo
  printf 'text 0x7FFE ""'; for i in $(seq 1 70); do printf ' %02X' $((i * 3 % 256)); done; echo
  printf 'text 0xFFF0 "" 0102030405060708090A0B0C0D0E0F10\n'
  printf 'end\n'
} | "$mkobj" - wide.obj
{
  printf 'text 0x1FFF0 "" C1C2C3C4C5C6C7C8C9CACBCCCDCECFD0D1D2D3D4\n'
  printf 'text 0x123456 "" 55 66 77\n'
  printf 'end\n'
} | "$mkobj" - far.obj
cat <(head -c -5 wide.obj) far.obj > big.obj   # wide's records without its END, then far's
for f in wide big; do
  run $f -I $f.obj $f.hex > /dev/null
  check "$f: Intel HEX valid" 0 "$(srec_info $f.hex -intel >/dev/null 2>&1; echo $?)"
  run $f -M $f.obj $f.s19 > /dev/null
  check "$f: S-records valid" 0 "$(srec_info $f.s19 >/dev/null 2>&1; echo $?)"
  check "$f: S-records = HEX" 0 "$(srec_cmp $f.hex -intel $f.s19 >/dev/null 2>&1; echo $?)"
  run $f -TE $f.obj $f.tex > /dev/null
  check "$f: extended TEKHEX valid" 0 "$(srec_info $f.tex -tektronix_extended >/dev/null 2>&1; echo $?)"
  check "$f: extended TEKHEX = HEX" 0 "$(srec_cmp $f.hex -intel $f.tex -tektronix_extended >/dev/null 2>&1; echo $?)"
  run $f -B $f.obj $f.bin > /dev/null
  objcopy -I ihex -O binary $f.hex $f.ref
  check "$f: binary = objcopy of the HEX" 0 "$(cmp $f.bin $f.ref >/dev/null 2>&1; echo $?)"
done
run wide -T wide.obj wide.tek > /dev/null
check "Tektronix valid" 0 "$(srec_info wide.tek -tektronix >/dev/null 2>&1; echo $?)"
check "Tektronix = HEX" 0 "$(srec_cmp wide.hex -intel wide.tek -tektronix >/dev/null 2>&1; echo $?)"
run wide wide.obj wides.hex > /dev/null
check "segment-addressed HEX = linear" 0 "$(srec_cmp wide.hex -intel wides.hex -intel >/dev/null 2>&1; echo $?)"
run far -16,1 -I far.obj far16.hex > /dev/null
check "-16,1 HEX = default lengths" 0 "$(srec_cmp far16.hex -intel big.hex -intel -crop 0x10000 0x200000 >/dev/null 2>&1; echo $?)"

# Addresses a format cannot hold are refused, not cut.
check "Tektronix above 0xFFFF" 1 "$(run far -T far.obj far.tek)"
check "Tektronix above 0xFFFF: message" 1 "$(grep -c '(418) image too big' far.err)"
check "segment records above 1 MiB" 1 "$(run far far.obj fars.hex)"
check "linear records above 1 MiB" 0 "$(run far -I far.obj farl.hex)"

# -- checksums against srec_cat -------------------------------------------
# sum BYTES-ADDR WIDTH ORDER : srec_cat's positive checksum of 0..0x2F.
ccheck() { # NAME LIST IMAGE-HEX SRECCAT-FILTER...
  local n=$1 list=$2 hex=$3; shift 3
  printf '%s\n' "$list" > $n.cs
  run $n -I -C$n.cs wide.obj $n.hex > /dev/null
  srec_cat wide.hex -intel -crop 0 0x30 "$@" -o $n.ref -intel 2>/dev/null
  check "$n: against srec_cat" 0 "$(srec_cmp $n.hex -intel -crop $hex $n.ref -intel -crop $hex >/dev/null 2>&1; echo $?)"
}
ccheck sum8 "0-2F 30" "0x30 0x31" -checksum-positive-little-endian 0x30 1 1
ccheck sum16 "0-2F 30 -31" "0x30 0x32" -checksum-positive-little-endian 0x30 2 1
ccheck sum32 "0-2F 30 -33" "0x30 0x34" -checksum-positive-little-endian 0x30 4 1
check "message 940" 1 "$(grep -c '16-bit checksum 498 placed at 0030$' sum16.err)"
printf '0-2F 30 -31\n' > be.cs
{ printf 'ident BE 3.11 map32=3210 map16=10\n'; tail -c +17 wide.obj | head -c 0; } > /dev/null
{ printf 'ident BE 3.11 map32=3210 map16=10\ntext 0 ""'; for i in $(seq 1 48); do printf ' %02X' $i; done; printf '\nend\n'; } | "$mkobj" - be.obj
run be -I -Cbe.cs be.obj be.hex > /dev/null
srec_cat be.hex -intel -crop 0 0x30 -checksum-positive-big-endian 0x30 2 1 -o be.ref -intel 2>/dev/null
check "16-bit sum with maps 1 0 goes high byte first" 0 "$(srec_cmp be.hex -intel be.ref -intel >/dev/null 2>&1; echo $?)"
printf '0-FF 100 -101 +FFFF\n' > init.cs
run init -I -Cinit.cs one.obj init.hex > /dev/null
check "initial value, sum over unwritten bytes" ":02010000" "$(grep ':02010000' init.hex | head -c 9)"
check "initial value: 0xFFFF + 0x3F = 0x3E low byte first" "3E00" "$(grep ':02010000' init.hex | cut -c 10-13)"
printf '0-3 10\n' > fill.cs
run fill -I -F11h -Cfill.cs one.obj fill.hex > /dev/null
check "unwritten bytes add the fill" 1 "$(grep -c '8-bit checksum 72 placed at 0010$' fill.err)"
printf '' > none.cs
check "empty checksum list" 0 "$(run none -Cnone.cs one.obj none.hex)"
printf '/* start */ 0-0 /* x */ 5 /* end */\n' > cmt.cs
check "comments in the list" 0 "$(run cmt -Ccmt.cs one.obj cmt.hex)"
printf 'FFFFFFFF-FFFFFFFF 0\n' > top.cs
check "a walk ending at 0xFFFFFFFF ends" 0 "$(timeout 20 "$burnix" -I -Ctop.cs one.obj top.hex 2>/dev/null; echo $?)"
check "checksum list from standard input" 1 "$(printf '0-0 1\n' | "$burnix" -C one.obj stdin.hex 2>&1 | grep -c '8-bit checksum 3F placed at 0001$')"

# -- overlapping writes, fill, NOTE psects, start address -----------------
obj over.obj <<'D'
text 0x10 "" 01 02 03
text 0x11 "" 02
text 0x11 "" 07 08
end
D
check "overlap: status" 0 "$(run over over.obj over.hex)"
check "overlap: one warning with both values" \
  "over.obj: (1343) hexfile data at address 0x11 (0x02) overwritten with 0x07 (warning)" "$(cat over.err)"
check "overlap: the later bytes win" ":03001000010708DD" "$(head -1 over.hex)"
obj note.obj <<'D'
psect comment NOTE
text 0 comment 99 99
psect code
text 0 code 3F
end
D
run note note.obj note.hex > /dev/null
check "NOTE psect data is not loaded" $':010000003FC0\n:00000001FF' "$(cat note.hex)"
obj start.obj <<'D'
text 0 "" 3F
start 0x1234
segstart 0x100
end
D
run start start.obj start.hex > /dev/null
check "start address and segment in the end record" $':010000003FC0\n:020000020100FB\n:00123401B9' "$(cat start.hex)"

# -- symbol lists -----------------------------------------------------------
obj syms.obj <<'D'
text 0 "" 3F
sym _main 0x1A "" GLOBAL ; 12 0x100 text LINENO ; _ext 0 "" GLOBAL EXTERN
end
D
run syms -Ssyms.sym syms.obj syms.hex > /dev/null
check "symbol file" $'001a _main\n0100 12\n0000 _ext' "$(cat syms.sym)"
run syms -MA syms.obj syms.s19 > /dev/null
check "-MA symbol lines come first" $'SA _main 1A 0 -17 1 1\nSA 12 100 0 -17 1 1\nSA _ext 0 0 -17 1 1\nS0' "$(sed -n 1,3p syms.s19; sed -n 4p syms.s19 | head -c 2)"
check "-S with -MA is fatal 410" 1 "$(run syms -MA -Sx.sym syms.obj x.s19)"

finish
