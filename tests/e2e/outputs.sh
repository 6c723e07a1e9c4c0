#!/usr/bin/env bash
# What every program that writes files does on a bad day, one table row per
# case, each run in a fresh copy of one small set of files:
#  - an output that names an input (by name, another spelling, a link) is
#    refused before anything is written, and the input stays as it was;
#  - a device or FIFO named as an output is written as gcc would write it,
#    and never removed, replaced or truncated;
#  - a write that fails (a full device, a file over its size limit) fails
#    the run with the program's message and leaves no output file behind;
#  - a source that cannot be read (a directory, a read that fails at the
#    start or in mid-file) is an error naming it, never an empty source;
#  - an argument cut at the argument file's word limit fails the run.
. "$(dirname "$0")/lib.sh"
cd "$work" || exit 1
mkobj=$builddir/objfmt/mkobj
export QV_STANDIN_LOG=$work/standin.log
unset QV_STANDIN_STATUS QV_STANDIN_SIGNAL QV_STANDIN_STDERR QV_STANDIN_SLEEP QV_STANDIN_ONLY \
      QV_STANDIN_SCENARIO QVT_OPTIONS

# ---- the files every row starts from ------------------------------------------------
mkdir base && cd base || exit 1
printf '\tpsect text,class=CODE,delta=2\n\tglobal _main\n_main:\n\tnop\n\treturn\n' >s.as
printf 'int x;\nint main(void) { return x; }\n' >s.c
printf '# 1 "s.c"\nint x;\n' >s.i
printf '"1 s.c\n' >x.parq
"$zorbin/aszor" -mcpu=12w640 s.as || fail "fixture: s.obj"
printf 'ident ZOR 3.11\ntext 0 "" 01 02\nend\n' | "$mkobj" - s.abs || fail "fixture: s.abs"
{ printf '\tpsect text,class=CODE,delta=2\n'; for _ in $(seq 3000); do printf '\tnop\n'; done; } >big.as
"$zorbin/aszor" -mcpu=16w724 big.as || fail "fixture: big.obj"
for i in $(seq 400); do printf 'int v%d = %d;\n' "$i" "$i"; done >big.c
{ echo 'ident ZOR 3.11'
  for r in $(seq 0 7); do printf 'text %d ""' $((r * 256)); for i in $(seq 0 255); do printf ' %02X' $i; done; echo; done
  echo end; } | "$mkobj" - big.abs || fail "fixture: big.abs"
ln s.as hard.obj                 # another name of the source
ln -s s.c soft.i                 # a link to the C source
# The devices are named through links: a program that wrongly removed or
# replaced its output would take the link, never the machine's device.
ln -s /dev/null null.out
ln -s /dev/null null.o
ln -s /dev/full full.out
ln -s /dev/full full.lst         # (the relocatable listing lands beside it)
ln -s /dev/full full.lib
mkdir d.as d.c d.i
for e in as c i; do ln -s /proc/self/mem m.$e; done  # its first read fails with EIO
# a library whose file name is the name of the module it holds
cp s.obj mod.obj && "$zorbin/stowr" r mod.lib mod.obj && rm mod.obj && mv mod.lib mod.obj
"$zorbin/stowr" r ok.lib s.obj || fail "fixture: ok.lib"
cd .. || exit 1

as=$zorbin/aszor
# weldor WORDS...: the linker stand-in on a response file, as the drivers run it
weldor() { printf '%s\n' "$@" >l.cmd && "$zorbin/weldor" @l.cmd; }
# limited COMMAND...: the command with files held to 1 KiB (a disk that fills)
limited() { (trap '' XFSZ && ulimit -f 1 && exec "$@"); }
long=$(head -c 2100 /dev/zero | tr '\0' 7)

# The links to the devices, and the devices, must stand after every row.
devices_stand() {
  local l
  for l in null.out null.o full.out full.lst full.lib; do [ -L "$l" ] && [ -c "$l" ] || return 1; done
  [ -c /dev/null ] && [ -c /dev/full ]
}

# row NAME STATUS REGEX KEPT GONE -- COMMAND...
#   the command's status; a line of its output matching REGEX ("" none);
#   KEPT: files (comma-separated) byte for byte as they were ("-" none);
#   GONE: files that must not exist afterwards ("-" none)
row() {
  local name=$1 want=$2 regex=$3 kept=$4 gone=$5
  shift 6
  rm -rf run && cp -a base run && cd run || return
  "$@" >out 2>&1 </dev/null
  local rc=$?
  [ "$rc" = "$want" ] || fail "$name: status $rc, wanted $want: $(head -c 400 out)"
  [ -z "$regex" ] || grep -Eq -- "$regex" out || fail "$name: no /$regex/ in: $(head -c 400 out)"
  local f
  for f in ${kept//,/ }; do [ "$f" = - ] || cmp -s "$f" "../base/$f" || fail "$name: $f changed"; done
  for f in ${gone//,/ }; do [ "$f" = - ] || [ ! -e "$f" ] || fail "$name: $f left behind"; done
  devices_stand || fail "$name: a device was removed"
  pass
  cd .. || exit 1
}

# ---- outputs that name inputs ---------------------------------------------------------------
row "aszor: object over its source" 1 '\(1296\).*s\.as' s.as - -- "$as" -mcpu=12w640 -os.as s.as
row "aszor: object over another name of its source" 1 '\(1296\)' s.as - -- "$as" -mcpu=12w640 -ohard.obj s.as
row "aszor: listing over its source" 1 '\(1296\)' s.as x.obj -- "$as" -mcpu=12w640 -ox.obj -L./s.as s.as
row "aszor: assembler text replaces its source only whole" 0 '' - s.as.tmp -- "$as" -mcpu=12w640 -a -os.as s.as
row "weavel: listing over its C file" 1 'conflicts with "s\.c"' s.c - -- "$zorbin/weavel" s.c -os.c
row "weavel: listing over a link to its C file" 1 'conflicts with' s.c - -- "$zorbin/weavel" s.c -osoft.i
row "burnix: image over its object" 1 '\(1296\)' s.abs - -- "$zorbin/burnix" -I s.abs s.abs
row "burnix: symbol list over its object" 1 '\(1296\)' s.abs out.hex -- "$zorbin/burnix" -Ss.abs s.abs out.hex
row "weldor: -o over an input object" 1 'is the input file' s.obj - -- weldor -os.obj -ACODE=0-1FFh s.obj
row "weldor: -M over an input object" 1 'is the input file' s.obj x.abs -- weldor -ox.abs -Ms.obj -ACODE=0-1FFh s.obj
row "dump: output over its object" 1 '\(1296\)' s.obj - -- "$zorbin/dump" -Os.obj s.obj
row "macrox: output over its input" 1 '\(1296\)' s.c - -- "$zorbin/macrox" s.c s.c
row "macrox: output over a link to its input" 1 '\(1296\)' s.c - -- "$zorbin/macrox" s.c soft.i
row "parq: output over its input" 1 '\(1296\)' s.i - -- "$zorbin/parq" s.i s.i
row "parq: prototype file over its input" 1 '\(1296\)' s.i out.parq -- "$zorbin/parq" -Ps.i s.i out.parq
row "zorc: an object over an input object" 1 '\(1296\)' s.obj - -- "$zorbin/zorc" -Q --chip=16w724 -c s.as s.obj
# the drivers' outputs named by an option, checked before any pass runs
while IFS='|' read -r name kept cmd; do
  # shellcheck disable=SC2086  # (the command's words)
  row "$name" 1 '\(1296\)' "$kept" - -- $cmd
done <<T
zorc: map file over its source|s.as|$zorbin/zorc -Q --chip=16w724 -Ms.as s.as
zorc18: map file over its C source|s.c|$zorbin/zorc18 -Q --chip=18w2410 -Ms.c s.c
zorc: symbol file over its source|s.as|$zorbin/zorc -Q --chip=16w724 -Gs.as s.as
zorc: error file over its source|s.as|$zorbin/zorc -Q --chip=16w724 -Es.as s.as
zorc: error file appended to its source|s.as|$zorbin/zorc -Q --chip=16w724 -E+s.as s.as
qvt-cc: a linker map over its source|s.c|$stage/bin/qvt-cc -mcpu=16w724 -Wl,-Map=s.c s.c
qvt-cc: the linker's own output over its source|s.c|$stage/bin/qvt-cc -mcpu=16w724 -Wl,-os.c s.c
zorc: a linker option's symbol file over its source|s.as|$zorbin/zorc -Q --chip=16w724 -L-h+s.as s.as
zorc: a linker option's CMF file over its source|s.as|$zorbin/zorc -Q --chip=16w724 -L--cmf=s.as s.as
qvt: its error file over the driver's source|s.as|$stage/bin/qvt -Q --chip=16w724 -Es.as s.as
qvt: its error file appended to the driver's source|s.as|$stage/bin/qvt -Q --chip=16w724 -E+s.as s.as
T
row "stowr: a module never extracted over its library" 1 'would overwrite the library' mod.obj - -- \
  "$zorbin/stowr" x mod.obj

# ---- devices and FIFOs as outputs -----------------------------------------------------------
row "zor-as: an object written to /dev/null, not read back" 0 '' - - -- \
  "$stage/zor-as/bin/zor-as" -mcpu=16w724 -c s.as -o null.o
row "aszor: object to /dev/null" 0 '' - - -- "$as" -mcpu=12w640 -onull.out s.as
row "weavel: listing to /dev/null" 0 '' - - -- "$zorbin/weavel" s.c -onull.out
row "burnix: image to /dev/null" 0 '' - - -- "$zorbin/burnix" s.abs null.out
row "weldor: object and map to /dev/null" 0 '' - - -- weldor -onull.out -Mnull.out -ACODE=0-1FFh s.obj
row "dump: output to /dev/null" 0 '' - - -- "$zorbin/dump" -Onull.out s.obj
row "macrox: output to /dev/null" 0 '' - - -- "$zorbin/macrox" s.c null.out
row "parq: output and string file to /dev/null" 0 '' - - -- "$zorbin/parq" s.i null.out null.out
row "zorc: map file to /dev/null" 0 '' - - -- "$zorbin/zorc" -Q --chip=16w724 -Mnull.out s.c
row "zorc: symbol file to /dev/null" 0 '' - - -- "$zorbin/zorc" -Q --chip=16w724 -Gnull.out s.c
row "zorc18: symbol file to /dev/null" 0 '' - - -- "$zorbin/zorc18" -Q --chip=18w2410 -Gnull.out s.c
# a FIFO named as the output: written through, left a FIFO
for w in "aszor:$as -mcpu=12w640 -opipe s.as" "macrox:$zorbin/macrox s.c pipe" \
         "weldor:weldor -ox.abs -Mpipe -ACODE=0-1FFh s.obj"; do
  rm -rf run && cp -a base run && cd run || exit 1
  mkfifo pipe
  timeout 20 cat pipe >got &  # (a program that never opens the FIFO must not hang the test)
  reader=$!
  ${w#*:} >out 2>&1
  rc=$?
  wait $reader
  check "${w%%:*}: a FIFO as output: status" 0 "$rc"
  check "${w%%:*}: the FIFO got the output and stays" "yes yes" "$([ -s got ] && echo yes) $([ -p pipe ] && echo yes)"
  cd .. || exit 1
done

# ---- writes that fail ------------------------------------------------------------------------
row "aszor: listing onto a full device" 1 '\(413\).*full\.lst' - x.obj -- "$as" -mcpu=12w640 -ox.obj -Lfull.lst s.as
row "aszor: object onto a full device" 1 '\(804\)' - - -- "$as" -mcpu=12w640 -ofull.out s.as
row "aszor: object over the size limit" 1 '\(804\)' - big.obj -- limited "$as" -mcpu=16w724 -obig.obj big.as
row "weavel: listing onto a full device" 1 'could not write lst file' - - -- "$zorbin/weavel" s.c -ofull.out
row "weavel: listing over the size limit" 1 'could not write lst file' - x.lst -- limited "$zorbin/weavel" big.c -ox.lst
row "burnix: image onto a full device" 1 '\(739\)' - - -- "$zorbin/burnix" s.abs full.out
row "burnix: image over the size limit" 1 '\((413|739)\)' - x.hex -- limited "$zorbin/burnix" big.abs x.hex
row "weldor: object onto a full device" 1 'write error on "full\.out"' - - -- weldor -ofull.out -ACODE=0-1FFh s.obj
row "dump: output onto a full device" 1 '\(413\)' - - -- "$zorbin/dump" -Ofull.out s.obj
row "dump: output over the size limit" 1 '\(413\)' - x.txt -- limited "$zorbin/dump" -Ox.txt big.obj
row "macrox: output onto a full device" 1 'error writing the output' - - -- "$zorbin/macrox" s.c full.out
row "macrox: output over the size limit" 1 'error writing the output' - x.i -- limited "$zorbin/macrox" big.c x.i
row "parq: output onto a full device" 1 '\(234\)' - - -- "$zorbin/parq" s.i full.out
row "stowr: library onto a full device" 6 'Write error on output file' - - -- "$zorbin/stowr" r full.lib s.obj
# listings, reports and version texts on a standard output that fills: the
# run fails (with its message where it still has a place to go)
tofull() { "$@" >full.out; }
tofull_both() { "$@" >full.out 2>&1; }
while IFS='|' read -r name want regex cmd; do
  # shellcheck disable=SC2086  # (the command's words)
  row "$name" "$want" "$regex" - - -- $cmd
done <<T
stowr: a listing|6|Write error on output file|tofull $zorbin/stowr s ok.lib
qvt-ar: a listing|6|Write error on output file|tofull $stage/bin/qvt-ar t ok.lib
zorc: the chip list|1||tofull_both $zorbin/zorc --chipinfo
qvt: the chip list|1||tofull_both $stage/bin/qvt --chipinfo
zorc: the memory summary|1||tofull_both $zorbin/zorc --chip=16w724 -Q s.as
qvt-cc: the memory summary|1||tofull_both $stage/bin/qvt-cc -mcpu=16w724 s.as
qvt-cc: the device list|1|\(413\) write error on "standard output"|tofull $stage/bin/qvt-cc -mprint-devices
zorc18: the version|1||tofull_both $zorbin/zorc18 --version
aszor: the version|1|\(413\)|tofull $as --version
parq: the usage|1|\(413\)|tofull $zorbin/parq --help
burnix: the usage|1|\(413\)|tofull $zorbin/burnix --help
weavel: the usage|1|\(413\)|tofull $zorbin/weavel --help
sanctor: the usage|1|\(413\)|tofull $stage/bin/sanctor --help
T

# ---- sources that cannot be read ---------------------------------------------------------
row "aszor: a directory as source" 1 '\(140\).*d\.as.*Is a directory' - - -- "$as" -mcpu=12w640 d.as
row "aszor: a source whose read fails" 1 '\(414\) read error on "m\.as"' - x.obj -- "$as" -mcpu=12w640 -ox.obj m.as
row "weavel: a directory as C file" 1 'could not open source file "d\.c"' - x.lst -- "$zorbin/weavel" d.c -ox.lst
row "weavel: a C file whose read fails" 1 'could not read source file "m\.c"' - x.lst -- "$zorbin/weavel" m.c -ox.lst
row "weavel: a source whose read fails" 1 'could not read source file "m\.i"' x.parq - -- "$zorbin/weavel" m.i x.parq
row "parq: a directory as source" 1 '\(141\).*d\.i.*Is a directory' - - -- "$zorbin/parq" d.i x.parq
row "parq: a source whose read fails" 1 '\(414\) read error on "m\.i"' - - -- "$zorbin/parq" m.i x.parq
row "macrox: a source whose read fails" 1 '\(414\) read error on "m\.c"' - - -- "$zorbin/macrox" m.c x.i
# command files that cannot be read: an error, never an empty list of words
row "zorc: a command file whose read fails" 1 '\(414\) read error on "m\.i"' - - -- "$zorbin/zorc" @m.i
row "qvt-cc: a command file whose read fails" 1 '\(414\) read error on "m\.i"' - s.parq -- \
  "$stage/bin/qvt-cc" -mcpu=16w724 -c @m.i s.c
row "aszor: a directory as command file" 1 '\(414\) read error on "d\.as"' - - -- "$as" @d.as
row "dump: a directory as command file" 1 '\(414\) read error on "d\.i"' - - -- "$zorbin/dump" @d.i
# a read that fails in mid-file: standard input on a terminal whose other
# end closes after two lines
rm -rf run && cp -a base run && cd run || exit 1
python3 - "$zorbin/macrox" >out 2>&1 <<'PY'
import os, pty, subprocess, sys, time, tty
master, slave = pty.openpty()
tty.setraw(slave)
p = subprocess.Popen([sys.argv[1], "-", "x.i"], stdin=slave, stderr=subprocess.PIPE)
os.close(slave)
os.write(master, b"#define A 1\nint x = A;\n")
time.sleep(0.3)
os.close(master)
err = p.communicate(timeout=30)[1]
sys.stdout.write("status %d\n%s" % (p.returncode, err.decode()))
PY
check "macrox: a read that fails in mid-file is an error" "status 1" "$(head -1 out)"
grep -q '(414) read error on "standard input"' out && pass || fail "macrox: mid-file read error: $(cat out)"
cd .. || exit 1

# ---- an argument cut at the word limit ------------------------------------------------------
row "qvt-cc: a -D value over the word limit fails the run" 1 '\(917\)' - s.parq -- \
  "$stage/bin/qvt-cc" -mcpu=16w724 -c "-DX=$long" s.c
row "qvt-cc: a -D value over the word limit fails a Vexa compile" 1 '\(917\)' - s.o -- \
  "$stage/bin/qvt-cc" -mcpu=vexa8a16 -c "-DX=$long" s.c
row "qvt-cc: a -D value at the limit passes" 0 '' - - -- "$stage/bin/qvt-cc" -mcpu=16w724 -c "-DX=${long:0:2040}" s.c
finish
