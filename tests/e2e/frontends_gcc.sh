#!/usr/bin/env bash
# The gcc-style front ends qvt-cc, zor-as and qvt-ar in a private copy of
# the installation whose qvt, stowr, zorc, zorc18 and Vexa programs are
# stand-ins that log what they receive: golden command lines for the
# translating options of the three programs and the three device kinds, the
# exported message formats, the fatal messages, the device lists with and
# without deviceSupport.xml, and gcc reading a saved command file back.
. "$(dirname "$0")/lib.sh"
unset QV_STANDIN_STATUS QV_STANDIN_SAVECMD OBC_ERR_FORMAT OBC_WARN_FORMAT OBC_MSG_FORMAT

# The private installation: our front ends and data, stand-ins elsewhere.
inst=$work/qvt/v2.32
mkdir -p "$inst/bin" "$inst/zor/bin" "$inst/zor-as/bin" "$inst/vexa/bin"
cp "$stage/bin/qvt-cc" "$stage/bin/qvt-ar" "$stage/bin/deviceSupport.xml" "$inst/bin/"
cp "$stage/zor-as/bin/zor-as" "$inst/zor-as/bin/"
cp -r "$stage/zor/dat" "$inst/zor/"
for n in qvt stowr zorc zorc18; do cp "$stage/vexa/bin/vexa-gcc" "$inst/zor/bin/$n"; done
cp "$stage/vexa/bin/vexa-gcc" "$stage/vexa/bin/vexa-ar" "$inst/vexa/bin/"

export QV_STANDIN_LOG=$work/log
src=$work/src
mkdir -p "$src"
printf 'Version 2.32 OMBREL Software Intermediate Code\n[v _x `i ]\n' >"$src/a.parq"
# The Vexa compiler reads its C sources, the Vexa archiver the members it
# adds; qvt-ar's reading keys need their library.
printf 'int x;\n' >"$src/x.c"
: >"$src/x"; : >"$src/lib.lpp"; : >"$src/m.o"

contains() {  # name, text wanted inside, actual
  case $3 in *"$2"*) ;; *) fail "$1: no [$2] in:"; printf '%s\n' "$3" | head -10;; esac
}
# run PROGRAM ARGS...: from the source directory; sets out, err, rc, the
# program the front end started (tool) and what it received (words: the
# command file's words, or args when there was no command file).
run() {
  local prog=$1; shift
  rm -f "$QV_STANDIN_LOG"
  (cd "$src" && "$prog" "$@" >"$work/out" 2>"$work/err"); rc=$?
  out=$(cat "$work/out"); err=$(cat "$work/err")
  tool=$(sed -n 's/^tool //p' "$QV_STANDIN_LOG" 2>/dev/null)
  words=$(sed -n 's/^word //p' "$QV_STANDIN_LOG" 2>/dev/null)
  args=$(sed -n 's/^arg //p' "$QV_STANDIN_LOG" 2>/dev/null)
  envs=$(sed -n 's/^env //p' "$QV_STANDIN_LOG" 2>/dev/null)
}
qvtcc=$inst/bin/qvt-cc
zoras=$inst/zor-as/bin/zor-as
qvtar=$inst/bin/qvt-ar

F1='--errformat=%f:%l:%c: error: (%n) %s'
F2='--warnformat=%f:%l:%c: warning: (%n) %s'
F3='--msgformat=%f:%l:%c: advisory: (%n) %s'
# expand WORDS...: one word per line; @Q is qvt's leading options, @F the
# three formats, @D the Zor closing defaults (@D2 for the 10/12/14/16 families,
# where the default standard does not draw the driver's note on C90 libraries), @V the Vexa closing options and
# macros, @R the fixed options of zor-as.
expand() {
  local w
  for w in "$@"; do
    case $w in
      @Q) printf '%s\n' --qvtcc -q --opt=none;;
      @F) printf '%s\n' "$F1" "$F2" "$F3";;
      @F3) printf '%s\n' "$F3";;
      @D) printf '%s\n' --std=c99 --callgraph=none --warn=-3;;
      @D2) printf '%s\n' --std=c99 --msgdisable=2049 --callgraph=none --warn=-3;;
      @V) printf '%s\n' -Wl,--info-linker;;
      @M) printf '%s\n' -D__QV -D__QVT -D__QV__ -D__QVT__ -D__QVT_VERSION=2320;;
      @R) printf '%s\n' --runtime=-clear --runtime=-init --runtime=-clib --runtime=+no_startup --runtime=-cinc \
            --runtime=-clink --runtime=-cmacros -D__ZORAS -A--xident -D__ZORAS_VERSION=2320 \
            '-L-ver=QVT^ZOR(R)^Assembler###V2.32';;
      *) printf '%s\n' "$w";;
    esac
  done
}

# Golden command lines: program | tool started | its words | arguments.
# Every one goes through a command file (qvt-cc, zor-as) or not (qvt-ar).
while IFS='|' read -r prog want_tool want argv; do
  [ -z "$prog" ] && continue
  eval "set -- $argv"
  run "${!prog}" "$@"
  eval "set -- $want"
  got=$words
  [ "$prog" = qvtar ] && got=$args
  check "tool of $prog [$argv]" "$want_tool" "$tool"
  check "words of $prog [$argv]" "$(expand "$@")" "$got"
  check "status of $prog [$argv]" 0 "$rc"
done <<'EOF_TABLE'
qvtcc|qvt|@Q --chip=18w2410 -oout.elf --objdir=build --outdir=build main.c --pass1 @D @F|-mcpu=18w2410 -c -o build/out.elf main.c
qvtcc|qvt|@Q --chip=16w724 --opt=+2 x.c -Mx.map -L--gc @D2 foo @F|-mcpu=ZOR16W724 -O2 x.c -Wl,-Map=x.map,--gc -lfoo
qvtcc|qvt|@Q --chip=12w310 -DX=1 -DY -Iinc --summary=+xml --summarydir=s --pre @D2 @F|-mcpu=12w310 -DX=1 -D Y -Iinc --memorysummary s -E
qvtcc|qvt|@Q -mprocessor=12w310 x.c @D2 @F|-mprocessor=12w310 x.c
qvtcc|qvt|@Q --chip=18w2410 --chip=16w724 a.s @D @F|-mcpu=18w2410 -mcpu=16w724 a.s
qvtcc|qvt|@Q --chip=18w87j5 m.S -c -P @D @F|-mcpu=18w87j5 m.S -c
qvtcc|qvt|@Q --chip=18w2410 --std=c90 --msgdisable=0 --callgraph=none --warn=-3 @F|-mcpu=18w2410 -ansi -w
qvtcc|qvt|@Q --chip=18w2410 --errformat=E --warnformat=W @D @F3|-mcpu=18w2410 -Xqvt --errformat=E -Xqvt --warnformat=W
qvtcc|qvt|--qvtcc --opt=none --chip=vexa8a16 --ver @D2 @F|-mcpu=vexa8a16 --version
qvtcc|qvt|@Q --chip=18w2410 --nodel --pragmaconfig=new x.c @D @F|-mcpu=18w2410 --nodel --pragmaconfig=new x.c
qvtcc|vexa-gcc|-mmcu=vexa8a16 -O2 x.c -oa.elf -Wl,-Map=a.map @V -mdevice=vexa8a16 -mconst-data-in-progmem @M|-mcpu=VEXA8A16 -O2 x.c -o a.elf -Wl,-Map=a.map
qvtcc|vexa-gcc|-mmcu=vx8d16 -mmcu=vx8d16 -mdevice=other -Xlinker --gc -mno-const-data-in-progmem x.c @V @M|-mmcu=vx8d16 -mcpu=vx8d16 -mdevice=other -Xlinker --gc -mno-const-data-in-progmem x.c
zoras|qvt|@Q --chip=18w2410 main.S --callgraph=std -c -P --std=c99 --warn=-3 @R @F|-mcpu=18w2410 -c main.S
zoras|qvt|@Q --chip=16w724 --callgraph=none a.asm --std=c99 --msgdisable=2049 --warn=-3 @R @F|-mcpu=16w724 -mcallgraph=none a.asm
zoras|qvt|@Q --chip=12w310 -L--data-init -oa.hex x.obj --callgraph=std --std=c99 --msgdisable=2049 --warn=-3 @R @F|-mcpu=12w310 -Wl,--data-init -o a.hex x.obj
zoras|qvt|@Q --chip=18w2410 --nodel --target-help --callgraph=std --std=c99 --warn=-3 @R @F|-mcpu=18w2410 --nodel --target-help
qvtar|stowr|r lib.lpp a.parq|r lib.lpp a.parq
qvtar|stowr|s x o|-t --target 18w2410 x -m
qvtar|stowr|x lib.lpp|--target=zor16w724 -x lib.lpp
qvtar|vexa-ar|-r lib.a m.o|--target vexa8a16 -r lib.a m.o
qvtar|vexa-ar|rcs lib.a m.o|rcs lib.a m.o
EOF_TABLE

# The exported formats: qvt, and stowr under qvt-ar, see all three; the
# Vexa compiler sees none.
want_env=$(printf '%s\n' 'OBC_ERR_FORMAT=%f:%l:%c: error: (%n) %s' 'OBC_WARN_FORMAT=%f:%l:%c: warning: (%n) %s' \
  'OBC_MSG_FORMAT=%f:%l:%c: advisory: (%n) %s')
run "$qvtcc" -mcpu=18w2410 x.c
check "formats exported to qvt" "$want_env" "$envs"
check "one argument for qvt" "argc 1" "$(grep '^argc' "$QV_STANDIN_LOG")"
case $(sed -n 's/^cmdfile //p' "$QV_STANDIN_LOG") in /tmp/qv???????.cmd) ;; *) fail "command file name";; esac
run "$qvtar" r lib.lpp a.parq
check "formats exported to stowr" "$want_env" "$envs"
run "$qvtcc" -mcpu=vexa8a16 x.c
check "no formats for the Vexa compiler" "$(printf '%s\n' 'OBC_ERR_FORMAT unset' 'OBC_WARN_FORMAT unset' 'OBC_MSG_FORMAT unset')" "$envs"
# A Zor warning is printed in the formats; the run goes on.
run "$qvtcc" -mcpu=18w2410 -O4 x.c
check "2044 in the formats" 'qvt-cc: warning: (2044) unrecognized option "-O4"' "$err"
check "2044 passes the option on" "qvt 0" "$tool $rc"
contains "2044 option reaches qvt" "-O4" "$words"

# A device family pack beside the installation is named for Vexa compiles.
mkdir -p "$inst/dfp/qvt"
run "$qvtcc" -mcpu=vexa8a16 x.c
contains "dfp option" "-mdfp=$inst/dfp/qvt" "$words"
run "$qvtcc" -mcpu=vexa8a16 -mdfp=mine x.c
check "dfp given by the user" "1" "$(grep -c -- '-mdfp=' <<<"$words")"
rmdir "$inst/dfp/qvt" "$inst/dfp"

# -v echoes the command in its bracketed form; qvt-ar's short line directly.
run "$qvtcc" -v -mcpu=18w2410 x.c
contains "qvt-cc echo" "$inst/zor/bin/qvt @/tmp/qv" "$out"
contains "qvt-cc echo words" "[ --qvtcc -q --opt=none -v --chip=18w2410 x.c" "$out"
run "$qvtar" -v r lib.lpp a.parq
check "qvt-ar echo" "$inst/zor/bin/stowr r lib.lpp a.parq" "$out"
# qvt-ar alone starts nothing: the usage, and a failed status.
run "$qvtar"
check "qvt-ar alone" " 1" "$tool $rc"
contains "qvt-ar alone: usage" "Usage: qvt-ar" "$err"

# Counted errors let the run go on, but fail it.
run "$qvtcc" -mcpu=18w2410 -mreserve=eeprom@0x10:0x20 x.c
check "unlisted reserve space" "qvt 1" "$tool $rc"
contains "unlisted reserve space message" "(1195) invalid syntax for \"-mreserve=eeprom@0x10:0x20\" option" "$err"
run "$qvtar" --target=bogus 18w2410 x lib.lpp
check "unrecognised --target=" "stowr 1" "$tool $rc"
check "unrecognised --target= words" "$(printf '%s\n' 18w2410 x lib.lpp)" "$args"
contains "unrecognised --target= message" '(1195) invalid syntax for "--target" option' "$err$out"
# A failing child's status is the front end's.
QV_STANDIN_STATUS=3 run "$qvtcc" -mcpu=18w2410 x.c
check "child status" 3 "$rc"

# Fatal messages: status 1 and nothing started.
while IFS='|' read -r prog want argv; do
  eval "set -- $argv"
  run "${!prog}" "$@"
  check "status of $prog [$argv]" 1 "$rc"
  check "nothing run for $prog [$argv]" "" "$tool"
  contains "message of $prog [$argv]" "$want" "$err$out"
done <<'EOF_TABLE'
qvtcc|(2042) no target device specified; use the -mcpu option to specify a target device|x.c
qvtcc|(2043) target device was not recognized|-mcpu=ZOR17x x.c
qvtcc|(2041) missing argument after "-o"|-mcpu=18w2410 x.c -o
qvtcc|(1195) invalid syntax for "-mcpu" option|-mcpu
zoras|(894) unknown source file type "main.c"|-mcpu=18w2410 main.c
zoras|(894) unknown source file type "a.parq"|-mcpu=18w2410 a.parq
zoras|(2043) target device was not recognized|-mcpu=vexa8a16 a.s
zoras|(2042) no target device specified|a.s
EOF_TABLE
mv "$inst/zor/bin/qvt" "$work/qvt.away"
run "$qvtcc" -mcpu=18w2410 x.c
check "2045 status" 1 "$rc"
contains "2045 message" '(2045) could not find executable "qvt"' "$err"
mv "$work/qvt.away" "$inst/zor/bin/qvt"
mv "$inst/vexa/bin/vexa-ar" "$work/vexa-ar.away"
run "$qvtar" r lib.a
contains "2045 for vexa-ar" '(2045) could not find executable "vexa-ar"' "$err"
mv "$work/vexa-ar.away" "$inst/vexa/bin/vexa-ar"

# Help, version and listings end the run with status 0 and start nothing.
run "$qvtcc" --help
check "help status" "0:" "$rc:$tool"
contains "help usage" "Usage: qvt-cc [options] file..." "$out"
run "$zoras" --version
check "zor-as version" "0:" "$rc:$tool"
contains "zor-as banner" "RAVIK QVT ZOR(R) Assembler V2.32" "$err"

# Device lists. The staged file is well-formed XML.
xmllint --noout "$stage/bin/deviceSupport.xml" || { fail "xmllint"; }
run "$qvtcc" -mprint-devices
check "list status" "0::" "$rc:$tool:$err"
from_xml=$out
check "list from the XML" "$(sed -n 's/.*<device name="\([^"]*\)".*/\1/p' "$stage/bin/deviceSupport.xml" | tr A-Z a-z)" "$from_xml"
run "$qvtcc" -mprint-zor-devices
check "Zor list has no Vexa names" "" "$(grep -E '^(vexa|vx)' <<<"$out")"
run "$zoras" -mprint-devices
check "zor-as lists Zor devices" "$(grep -vE '^(vexa|vx)' <<<"$from_xml")" "$out"
# Without the file the drivers are asked, in the order zorc, zorc18, Vexa
# compiler; our stand-ins answer from the same device data.
mv "$inst/bin/deviceSupport.xml" "$work/ds.away"
run "$qvtcc" -mprint-devices
check "fallback warning" "qvt-cc: warning: deviceSupport.xml missing. Supported device list may be inaccurate" "$err"
check "fallback list" "$from_xml" "$out"
check "drivers asked in order" "$(printf '%s\n' zorc zorc18 vexa-gcc)" "$tool"
printf 'not xml\n' >"$inst/bin/deviceSupport.xml"
run "$qvtcc" -mprint-zor-devices
check "unreadable warning" "qvt-cc: warning: deviceSupport.xml could not be read. Supported device list may be inaccurate" "$err"
check "unreadable fallback" "zorc zorc18" "$(echo $tool)"
mv "$work/ds.away" "$inst/bin/deviceSupport.xml"
# what XML allows before the root (a comment, an instruction, a document
# type) leaves the file readable: its list, no warning, no driver asked
cp "$inst/bin/deviceSupport.xml" "$work/ds.keep"
sed '1a <!-- edited by hand -->\n<?editor keep?>\n<!DOCTYPE deviceSupport [ <!ELEMENT family ANY> ]>' \
  "$work/ds.keep" >"$inst/bin/deviceSupport.xml"
run "$qvtcc" -mprint-devices
check "prolog before the root: read" "0::" "$rc:$tool:$err"
check "prolog before the root: the list" "$from_xml" "$out"
cp "$work/ds.keep" "$inst/bin/deviceSupport.xml"
run "$qvtcc" --target-help
check "target help status" 0 "$rc"
contains "target help Zor part" $'The following options are ZOR10/12/14/16/18 target specific:\n\n  -maddrqual ' "$out"
contains "target help Vexa part" $'The following options are VEXA target specific:\n\n  -mmcu=MCU' "$out"
contains "target help devices" $'Known device names:\n              10w102               12w310' "$out"
check "target help stops before Assembler" "" "$(grep -- '-mno-skip-bug' <<<"$out")"

# A Vexa compile's command file, read back by gcc: the string macros arrive
# exactly as the user wrote them.
saved=$work/saved.full
QV_STANDIN_SAVECMD=$saved run "$qvtcc" -mcpu=vexa8a16 '-DSTR="a b"' "-DQ=\"it's\"" '-DE=""' "-DP='x  y'" x.c
grep '^"*-D' "$saved" >"$work/saved.cmd"
got=$(gcc -E -dM -x c /dev/null "@$work/saved.cmd" | grep -E '^#define (STR|Q|E|P|__QVT_VERSION) ' | sort)
check "gcc reads the command file" "$(printf '%s\n' '#define E ""' "#define P 'x  y'" "#define Q \"it's\"" \
  '#define STR "a b"' '#define __QVT_VERSION 2320' | sort)" "$got"

# Through the real qvt of a copy of the staged tree to the driver stand-in
# (the staged debug-build driver names are still the logging stand-in).
export QV_STANDIN_LOG=$work/reallog
rm -f "$QV_STANDIN_LOG"
mkdir -p "$work/real" && cp -r "$stage" "$work/real/"
real=$work/real/$(basename "$stage")
cp "$stage/zor/bin/zorcd" "$real/zor/bin/zorc"
cp "$stage/zor/bin/zorc18d" "$real/zor/bin/zorc18"
(cd "$src" && "$real/bin/qvt-cc" -mcpu=18w2410 -O2 x.c >/dev/null 2>&1); rc=$?
check "real qvt status" 0 "$rc"
check "real qvt picks zorc18" zorc18 "$(sed -n 's/^tool //p' "$QV_STANDIN_LOG")"
check "driver's words" "$(expand --qvtcc -q --opt=none --chip=18w2410 --opt=+2 x.c @D @F)" \
  "$(sed -n 's/^arg //p' "$QV_STANDIN_LOG")"

finish
