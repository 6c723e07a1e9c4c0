#!/usr/bin/env bash
# burnix's fatal messages and option quirks: every case runs on a small
# object, must end with status 1 (0 for warnings) and print its message.
source "$(dirname "$0")/lib.sh"

obj good.obj <<'D'
ident ZOR 3.11
text 0 "" 3F
end
D

# expect NAME STATUS MESSAGE-REGEX ARGS... ("-": no message at all) : runs burnix in a fresh directory.
expect() {
  local n=$1 want=$2 re=$3; shift 3
  mkdir -p "$n" && (cd "$n" && cp ../good.obj . && "$burnix" "$@" > out 2> err; echo $? > rc)
  check "$n: status" "$want" "$(cat "$n/rc")"
  if [ "$re" = "-" ]; then check "$n: no messages" "" "$(cat "$n/err")"; return; fi
  if grep -Eq -- "$re" "$n/err"; then pass; else fail "$n: message /$re/"; cat "$n/err" >&2; fi
}
# bad NAME MESSAGE-REGEX DESCRIPTION : an object that burnix refuses.
bad() {
  printf '%s\n' "$3" | "$mkobj" - "$1.obj" || { fail "mkobj $1"; return; }
  "$burnix" "$1.obj" "$1.hex" 2> "$1.err"
  check "$1: status" 1 $?
  if grep -Eq -- "$2" "$1.err"; then pass; else fail "$1: message /$2/"; cat "$1.err" >&2; fi
}

# -- options ----------------------------------------------------------------
expect fill     1 '\(402\) bad argument to -F$'             -Fzz good.obj
expect errfile  1 '\(403\) bad -E option: "-E/no/such/dir/e"' -E/no/such/dir/e good.obj
expect reclen   1 '\(404\) bad maximum length value to -<digits>' -1Ad good.obj
expect round3   1 '\(405\) bad record size rounding'        -16,3 good.obj
expect round32  1 '\(405\) bad record size rounding'        -16,32 good.obj
expect roundbad 1 '\(405\) bad record size rounding'        -16,x good.obj
expect lay_a    1 '\(406\) bad argument to -A'              -Azz good.obj
expect coff     1 '\(407\) bad argument to -U'              -Uzz good.obj
expect base     1 '\(408\) bad argument to -B'              -Bzz good.obj
expect lay_p    1 '\(409\) bad argument to -P'              -Pzz good.obj
expect combo1   1 '\(410\) bad combination of options'      -A -N good.obj
expect combo2   1 '\(410\) bad combination of options'      -U -I good.obj
expect combo3   1 '\(410\) bad combination of options'      -P -8 good.obj
expect combo4   1 '\(410\) bad combination of options'      -Sx.sym -U good.obj
expect wlevel   1 '\(393\) missing argument to -W'          -Wx good.obj
expect wlow     0 '\(523\) argument to -W option \(-10\) illegal and ignored' -W-10 good.obj
expect unknown  1 '\(168\) unknown option "-G".*'           -G good.obj
expect unknown2 1 '\(529\) usage: burnix \[-Ssymfile\] \[object-file \[hex-file\]\]' -G good.obj
expect longopt  1 '\(168\) unknown option "--nope"'         --nope good.obj
expect third    1 '\(529\) usage: burnix'                   good.obj a.hex b.hex
expect symname  1 '\(673\) missing filename after -S option' -S good.obj
expect layout   0 -                                        -U good.obj
expect cpm      0 -                                        -8 good.obj
check "-80 is a record length, not the -8 layout" "" "$(cat cpm/out)"
expect len80    0 -                                        -80 good.obj
expect len0     0 -                                        -0 good.obj
check "-0 writes 16-byte records" ":010000003FC0" "$(head -1 len0/l.hex)"
expect edf      0 'Could not open error description file /no/such.txt' --edf=/no/such.txt good.obj
expect ver      0 -                                        --VER
check "--ver prints the banner" 1 "$(grep -c $'^Component:\tburnix$' ver/out)"
expect emax     0 -                                        --emax=7 good.obj
expect msgoff   0 -                                        --msgdisable=1343 good.obj
printf 'text 0 "" 01\ntext 0 "" 02\nend\n' | "$mkobj" - over.obj
expect warnerr  1 '\(1343\)' -W0! ../over.obj
expect input    1 "\\(141\\) can't open input file \"nosuch.obj\""  nosuch.obj
expect output   1 "\\(141\\) can't open output file \"/no/such/dir/x.hex\""  good.obj /no/such/dir/x.hex
expect symfile  1 "\\(141\\) can't open symbol file \"/no/such/dir/s\""  -S/no/such/dir/s good.obj
expect csfile   1 "\\(141\\) can't open checksum file \"/no/such.cs\""  -C/no/such.cs good.obj
expect command  1 "\\(141\\) can't open command file \"/no/such.args\""  @/no/such.args
mkdir -p adir
expect dirinput 1 "\\(141\\) can't open input file \"../adir\": Is a directory"  ../adir
expect closeerr 1 '\(739\) error closing output file'      good.obj /dev/full

# -E with a file: messages go there, appended.
mkdir -p redir && (cd redir && cp ../good.obj . && "$burnix" -Eerrs.txt -G good.obj 2> err; echo $? > rc)
check "-E file: status" 1 "$(cat redir/rc)"
check "-E file: messages in the file" 2 "$(grep -c -E '\((168|529)\)' redir/errs.txt)"
check "-E file: nothing on standard error" "" "$(cat redir/err)"

# The arguments may come from a command file, or from standard input when
# there are none; defaults l.obj and l.hex.
mkdir -p args && cp good.obj args/l.obj && printf -- '-I\nl.obj\nfrom_file.hex\n' > args/cmd
(cd args && "$burnix" @cmd && "$burnix" < /dev/null)
check "@file" ":010000003FC0" "$(head -1 args/from_file.hex)"
check "standard input, defaults" ":010000003FC0" "$(head -1 args/l.hex)"
(cd args && printf -- '-M\n' | "$burnix")
check "options from standard input" "S0" "$(head -c 2 args/l.hex)"

# -- checksum lists -----------------------------------------------------------
printf '0-FF\n' > short.cs
expect cs427    1 '\(427\) syntax error in checksum list'   -C../short.cs good.obj
printf '/* never closed\n' > open.cs
expect cs_open  1 '\(427\) syntax error in checksum list'   -C../open.cs good.obj
printf '0-FF 100 -102\n' > wide.cs
expect cs430    1 '\(430\) bad checksum specification'      -C../wide.cs good.obj

# -- bad objects ---------------------------------------------------------------
bad noend   '\(422\) no end record'          $'ident ZOR 3.11\ntext 0 "" 3F'
bad type0   '\(423\) illegal record type'    $'ident ZOR 3.11\nrawlen 0 0'
bad type24  '\(423\) illegal record type'    'raw 24 00'
bad long    '\(424\) record too long'        'rawlen 513 1 00000000'
bad short   '\(425\) incomplete record'      'rawlen 20 1 0000000000'
bad header  '\(425\) incomplete record'      'bytes 0500'
bad textcut '\(425\) incomplete record'      $'raw 1 000000\nend'
bad identcut '\(425\) incomplete record'     $'raw 7 0001\nend'
bad relkind '\(419\) object file is not absolute' $'text 0 "" 00 00\nreloc 0 RNAME 2 _x\nend'
bad reltop  '\(418\) image too big'          $'text 0xFFFF "" 00 00\nreloc 0 RABS 2 _x\nend'
{ for p in $(seq 0 4000); do printf 'text %d "" 01\n' $((p * 1024)); done; echo end; } > pages.desc
"$mkobj" pages.desc pages.obj
"$burnix" pages.obj pages.hex 2> pages.err
check "4001 pages: status" 1 $?
check "4001 pages: message" 1 "$(grep -c '(418) image too big' pages.err)"
# 65536 load-time relocation items: 516 records of 127 four-byte entries.
entries=$(printf '0000020%.0s0' $(seq 1 127))
{ echo 'text 0 "" 00 00'; for r in $(seq 1 517); do echo "raw 3 $entries"; done; echo end; } > items.desc
"$mkobj" items.desc items.obj
"$burnix" items.obj items.hex 2> items.err
check "65536 relocation items: status" 1 $?
check "65536 relocation items: message" 1 "$(grep -c '(420) too many relocation items' items.err)"
# Absolute 16-bit fields are accepted and counted; nothing is patched.
printf 'text 0 "" 01 02\nreloc 0 RNAME 2 _x\nend\n' | sed 's/RNAME 2/RABS 2/' | "$mkobj" - abs.obj
check "absolute relocation entries are accepted" 0 "$("$burnix" abs.obj abs.hex 2>/dev/null; echo $?)"
check "absolute relocation entries: data unchanged" ":020000000102FB" "$(head -1 abs.hex)"

# The swap file is removed by a run that ends well and by one that ends
# with a fatal message. burnix holds it from start-up; while it waits for
# its checksum list on standard input, its open descriptors name it.
swap_removed() { # NAME CHECKSUM-LIST
  rm -f cs.fifo; mkfifo cs.fifo
  "$burnix" -C good.obj swap.hex < cs.fifo > /dev/null 2>&1 &
  local pid=$! swap="" i
  exec 7> cs.fifo
  for ((i = 0; i < 100; i++)); do
    [ -n "$swap" ] && break
    swap=$(for fd in /proc/$pid/fd/*; do readlink "$fd"; done 2>/dev/null | grep '^/tmp/qv' | head -1)
    [ -n "$swap" ] || sleep 0.05
  done
  printf '%s\n' "$2" >&7
  exec 7>&-
  wait $pid
  if [ -z "$swap" ]; then fail "$1: swap file not seen"; return; fi
  check "$1: swap file removed" "no" "$([ -e "$swap" ] && echo yes || echo no)"
}
swap_removed "success" "0-0 1"
swap_removed "fatal 427" "0-FF"

finish
