#!/usr/bin/env bash
# burnix's executable layouts and relocation tables: the header and table
# bytes at their offsets, and each layout recognised by file(1) and, for
# COFF, parsed by objdump.
source "$(dirname "$0")/../utils_lib.bash"

# at FILE OFFSET COUNT : the bytes there, as lower-case hex pairs.
at() { od -An -tx1 -j "$2" -N "$3" "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
# conv NAME STATUS ARGS... : runs burnix; the status must match.
conv() { local n=$1 st=$2; shift 2; "$burnix" "$@" 2> "$n.err"; check "$n: status" "$st" $?; }
# is NAME PATTERN FILE : file(1) recognises the layout (skipped without file).
is() { have file || return 0; if file -b "$3" | grep -q -- "$2"; then pass; else fail "$1: file says $(file -b "$3")"; fi; }

# -- MS-DOS: 0x300 bytes of text at 0 ------------------------------------------------------
{ echo 'ident ZOR 3.11'
  for r in 0 1 2; do printf 'text %d ""' $((r * 256)); for i in $(seq 0 255); do printf ' %02X' $i; done; echo; done
  echo 'sym __Htext 0x300 "" GLOBAL ; __Ltext 0 "" GLOBAL'
  echo end; } > dos.desc
"$mkobj" dos.desc dos.obj
conv dos 0 -E dos.obj dos.exe
check "dos: size is the total" 1024 "$(stat -c %s dos.exe)"
check "dos: MZ, last page, pages, items, header paragraphs" "4d 5a 00 00 02 00 00 00 10 00" "$(at dos.exe 0 10)"
check "dos: extra paragraphs, stack" "00 01 02 10 00 00 00 08" "$(at dos.exe 10 8)"
check "dos: the image behind the header" "00 01 02 03" "$(at dos.exe 256 4)"
is dos "MS-DOS executable" dos.exe
printf 'ident ZOR 3.11\ntext 0x100 "" 01\nend\n' | "$mkobj" - high.obj
conv high 1 -E high.obj high.exe
grepcheck "dos: text must start at 0" '\(412\) text does not start at 0' high.err

# -- CP/M-86 header --------------------------------------------------------------------------
printf 'ident ZOR 3.11\ntext 0 "" 01 02\nsym __Bdata 0x20 "" GLOBAL ; __Bbss 0x40 "" GLOBAL\nend\n' | "$mkobj" - cpm.obj
conv cpm 0 -8 cpm.obj cpm.cmd
check "cpm: code group, then data group" "01 02 00 00 00 02 00 02 00 02 03 00 00 00 03 01 05 10" "$(at cpm.cmd 0 18)"
check "cpm: 128-byte header, image behind it" "130 01 02" "$(stat -c %s cpm.cmd) $(at cpm.cmd 128 2)"

# -- relocation table in the image (-R) ----------------------------------------------------
cat > rel.desc <<'D'
ident ZOR 3.11
text 0 "" 00
reloc 0x10 RABS 2 x ; 0x20 RABS 2 x ; 0x30 RABS 2 x
sym __Lbss 0x2000 "" GLOBAL
end
D
"$mkobj" rel.desc rel.obj
conv rel 0 -R -D rel.obj rel.bin
check "-R: count and items at __Lbss" "03 00 10 00 20 00 30 00" "$(at rel.bin $((0x2000)) 8)"

# -- MS-DOS relocation table (-L with Dos_hdr) -------------------------------------------
cat > dh.desc <<'D'
ident ZOR 3.11
text 0 "" 00
text 0x12340 "" 00
reloc 5 RABS 2 x
text 0x10 "" 00
reloc 0 RABS 2 x
sym Dos_hdr 0 "" GLOBAL
end
D
"$mkobj" dh.desc dh.obj
conv dh 0 -E -LDos_hdr dh.obj dh.exe
check "Dos_hdr: (offset, segment) pairs at 80" "05 00 34 12 00 00 01 00" "$(at dh.exe 80 8)"
check "Dos_hdr: item count and table offset in the header" "02 00 0x 50 00" "$(at dh.exe 6 2) 0x $(at dh.exe 24 2)"
is dh "MS-DOS executable" dh.exe

# -- N: header and byte-delta list; a repeated item is dropped ------------------------------
cat > n.desc <<'D'
ident ZOR 3.11
text 0 "" 01 02 03 04
reloc 0x10 RABS 4 x ; 0x20 RABS 4 x ; 0x21F RABS 4 x ; 0x20 RABS 4 x
sym __Htext 4 "" GLOBAL ; __Hdata 0x100 "" GLOBAL
end
D
"$mkobj" n.desc n.obj
conv n 0 -N -R n.obj n.out
check "N: magic, header size, text" "01 03 10 04 00 00 00 00 40 00 00 00 00 00 00 00 04 00 00 00" "$(at n.out 0 20)"
check "N: memory total: 0x10000 without a number" "00 00 01 00" "$(at n.out 48 4)"
check "N: the image behind the 64-byte header" "01 02 03 04" "$(at n.out 64 4)"
check "N: first address, distances, end, even" "10 00 00 00 10 01 01 03 00 00" "$(at n.out $((0x140)) 10)"
is n "8086 impure" n.out
conv nv 0 -N -V n.obj nv.out
check "N with -V: the header's fields back to front" "04 10 03 01 00 00 00 00 00 00 00 40" "$(at nv.out 0 12)"
printf 'ident ZOR 3.11\ntext 0x100 "" 01\nend\n' | "$mkobj" - nhigh.obj
conv nhigh 1 -N nhigh.obj nhigh.out
grepcheck "N: text must start at 0" '\(412\)' nhigh.err

# -- P: big-endian header and 14-byte symbols ------------------------------------------------
cat > p.desc <<'D'
ident ZOR 3.11 map32=3210 map16=10
order map32=3210 map16=10
text 0 "" 4E 75 4E 71
sym __Htext 4 "" GLOBAL ; __Lbss 4 "" GLOBAL ; __Hbss 8 "" GLOBAL ; __Hdata 4 "" GLOBAL ; ab 2 text GLOBAL
end
D
"$mkobj" p.desc p.obj
conv p 0 -P -S p.obj p.out
check "P: magic and sizes" "60 1a 00 00 00 04 00 00 00 00 00 00 00 04 00 00 00 46" "$(at p.out 0 18)"
check "P: the symbol ab" "61 62 00 00 00 00 00 00 a2 00 00 00 00 02" "$(at p.out $((0x1C + 4 + 4 * 14)) 14)"
is p "M68K contiguous executable (txt=4, dat=0, bss=4, sym=70)" p.out

# -- COFF ---------------------------------------------------------------------------------------
cat > c.desc <<'D'
ident ZOR 3.11
text 0 "" 90 90 C3 90
sym __Htext 4 "" GLOBAL ; __Bdata 4 "" GLOBAL ; _b 0 bss GLOBAL ; _u 0 "" GLOBAL EXTERN ; _abs 5 abs GLOBAL ; _t 1 text GLOBAL
end
D
"$mkobj" c.desc c.obj
conv coff 0 -U14Ch c.obj c.coff
check "COFF: magic, sections, symbol offset and count" "4c 01 03 00" "$(at c.coff 0 4)"
check "COFF: the image at a + 168" "90 90 c3 90" "$(at c.coff 168 4)"
if have objdump; then
  objdump -x c.coff > c.dump 2>&1
  check "objdump: .text" 1 "$(grep -cE '^ +0 \.text +00000004 +00000000 +00000000 +000000a8' c.dump)"
  check "objdump: symbols with their sections" "sec 3 _b
sec 0 _u
sec -1 _abs
sec 1 _t" "$(grep -E '^\[ *[0-9]+\]' c.dump | sed -E 's/^\[ *[0-9]+\]\((sec +-?[0-9]+)\).* ([^ ]+)$/\1 \2/; s/sec +/sec /' | grep -v __)"
fi
conv coffdef 0 -U c.obj c336.coff
check "COFF: default magic 336" "50 01" "$(at c336.coff 0 2)"
printf 'ident ZOR 3.11\ntext 0 "" 01 02\nsym __Htext 2 "" GLOBAL\nend\n' | "$mkobj" - ut.obj
conv ut 0 -UT ut.obj ut.coff
check "-UT: magic 408, optional magic 0x107" "98 01 07 01" "$(at ut.coff 0 2) $(at ut.coff 20 2)"
check "-UT: data offset is __Htext + 168" "aa 00 00 00" "$(at ut.coff $((48 + 40 + 20)) 4)"
printf 'ident ZOR 3.11\ntext 0 "" 01\nsym __Btext 0x20 "" GLOBAL\nend\n' | "$mkobj" - low.obj
conv low 1 -U low.obj low.coff
grepcheck "COFF: a text offset below the headers" '\(415\) text offset too low in COFF file' low.err

# -- x.out and the segmented executable ----------------------------------------------------
cat > seg.desc <<'D'
ident ZOR 3.11
segment _TEXT 0x1234 0 0x0F 0 ; data 0x100 0x2000 0x17 0x2000
text 0 "" 90 90 C3
text 0x2000 "" 01 02
xsym _main 0 1 _TEXT GLOBAL ; _d 0 2 data GLOBAL
end
D
"$mkobj" seg.desc seg.obj
conv x 0 -x3l seg.obj x.out
check "x.out: magic, extension, text rounded, data, bss, symbol bytes" "06 02 2c 00 40 12 00 00 02 00 00 00 fe 00 00 00 19 00 00 00" "$(at x.out 0 20)"
check "x.out: processor J, environment with the second l" "4a 64 27 d8" "$(at x.out 28 4)"
check "x.out: code segment entry" "01 00 48 80 0f 00 00 00 c0 00 00 00 40 12 00 00 40 12 00 00" "$(at x.out 96 20)"
check "x.out: symbol-table entry after the last segment" "03 00 01 00 00 00 00 00 c0 21 00 00 19 00 00 00" "$(at x.out 160 16)"
check "x.out: the first symbol record" "22 00 01 00 00 00 00 00 5f 6d 61 69 6e 00" "$(at x.out $((0x21C0)) 14)"
is x "segmented" x.out
conv seg 0 -A seg.obj seg.exe
check "-A: OB, header size, segments, entry selector" "4f 42 98 00 02 00 00 00 00 00 0f 00 04 00" "$(at seg.exe 0 14)"
check "-A: file offsets base + 152" "98 00 00 00 98 20 00 00" "$(at seg.exe 48 4) $(at seg.exe 104 4)"
check "-A: the code bytes after the table" "90 90 c3" "$(at seg.exe 152 3)"

cat > fix.desc <<'D'
ident ZOR 3.11
segment text 0x100 0 1 0
text 0 "" 00 00 00 00 00 00
reloc 0 RABS 2 x ; 2 RABS 2 x ; 4 RABS 2 x
sym is386 1 "" GLOBAL
xsym is386 1 0 "" GLOBAL
end
D
"$mkobj" fix.desc fix.obj
conv fix 0 -A -L fix.obj fix.exe
check "-A with is386: 12 relocation bytes, 3 fixups" "0c 00 00 00 00 00 00 00 03 00 00 00" "$(at fix.exe $((40 + 32)) 12)"
check "-A with is386: 4-byte fixups after the segment's 6 bytes in the file" "00 00 00 00 02 00 00 00 04 00 00 00" "$(at fix.exe $((96 + 6)) 12)"

# -- segment address table (-g) -------------------------------------------------------------
cat > g.desc <<'D'
ident ZOR 3.11
segment text 0x10 0 1 0 ; data 0x20 0x100 2 0
text 0 "" 01
xsym atxsegadr_ 0x200 0 "" GLOBAL
end
D
"$mkobj" g.desc g.obj
conv g 0 -g -D g.obj g.bin
check "-g: 12 bytes per segment at atxsegadr_" "00 00 00 00 10 00 00 00 01 00 01 00 00 01 00 00 20 00 00 00 02 00 00 00" "$(at g.bin $((0x200)) 24)"
# -- CP/M-86 fixup groups (-8 with segment parts) -------------------------------------------
cat > cf.desc <<'D'
ident ZOR 3.11
text 0 "" 00 00 00 00 00 00 00 00
reloc 0 RABS 2 text ; 0x24 RABS 2 data ; 2 RABS 2 _TEXT
sym __Lbss 0x10 "" GLOBAL
end
D
"$mkobj" cf.desc cf.obj
conv cf 0 -8 -L cf.obj cf.cmd
check "-8 -L: code items, then data items, at __Lbss + 128" "02 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 01 00 00 00 04 00 00 00 02 00 00 00" "$(at cf.cmd $((0x10 + 128)) 32)"
printf 'ident ZOR 3.11\ntext 0 "" 00 00\nreloc 0 RABS 2 data\nend\n' | "$mkobj" - cfbad.obj
conv cfbad 1 -8 -L cfbad.obj cfbad.cmd
grepcheck "-8 -L: no code item first" '\(429\) bad segment fixups' cfbad.err
finish
