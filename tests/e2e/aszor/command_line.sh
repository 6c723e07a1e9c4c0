#!/usr/bin/env bash
# The command line of aszor: the three argument sources, the option errors
# and their statuses, the device selection, the output names derived from
# the first source, and the files made before and after parsing.
set -u
. "$(dirname "$0")/lib.sh"

: >a.as; : >b.as
# the three argument sources
run 0 -mcpu=12w640 -C a.as b.as && grep -qx '__OMBREL__ 0' a.crf && [ ! -e b.crf ] || bad "command-line words, names from the first source"
printf -- '-mcpu=12w640\n-C\nb.as\n' >args.cmd
rm -f b.crf; run 0 @args.cmd && [ -e b.crf ] || bad "@ file"
rm -f b.crf; printf -- '-mcpu=12w640\n-C\nb.as\n' | "$as" >out 2>err && [ -e b.crf ] && ! grep -q 'ASZOR>' out || bad "words from standard input, no prompt off a terminal"
run 1 @missing.cmd && grep -q '(141) can.t open command file "missing.cmd"' err || bad "missing @ file"

# device and files
run 1 a.as && grep -q '(2042) no target device specified' err || bad "no device"
run 1 -mcpu=nosuch a.as && grep -q '(2043)' err || bad "a device that has no description"
printf '[OTHER]\nARCH=ZOR14\n' >own.ini
run 1 -mcpu=12w640 -Cown.ini a.as && grep -q '(922) chip "12W640" not present' err || bad "-C device file without the device"
run 1 -mcpu=12w640 && grep -q '(836) no file arguments' err || bad "no source file"
run 0 --chip=16w1330 --maxizor a.as || bad "--chip= and --maxizor"

# option errors: reported, the run goes on and fails at the end
run 1 -mcpu=12w640 -T59 a.as && grep -q '(834) page width must be >= 60' err || bad "-T59"
run 0 -mcpu=12w640 -T60 a.as || bad "-T60"
run 1 -mcpu=12w640 -F14 a.as && grep -q '(835) form length must be >= 15' err || bad "-F14"
run 1 -mcpu=12w640 --bogus -C a.as && grep -q '(168) unknown option "--bogus"' err && [ -e a.crf ] || bad "unknown long option"
run 1 -mcpu=12w640 -Zap -bx -M -nothing a.as && [ "$(grep -c '(168) unknown option' err)" = 4 ] && grep -q '"-bx"' err \
  || bad "unknown single-dash options are reported"
run 1 -mcpu=12w640 --prog=zz-10 a.as && grep -q "(443) bad low address" err || bad "bad --prog range"
run 0 --VER && grep -q 'Component:	assembler' out || bad "--ver"

# files made before and after parsing
rm -f a.crf a.lst
run 0 -mcpu=12w640 -L a.as b.as && [ -e a.lst ] && [ ! -e b.lst ] || bad "listing named after the first source"
run 0 -mcpu=12w640 -Lmine.lst a.as && [ -e mine.lst ] || bad "-L file"
run 1 -mcpu=12w640 -Lno/dir.lst a.as && grep -q '(461) can.t create assembler list file "no/dir.lst"' err || bad "listing that cannot be made"
mkdir -p sub; : >sub/s.as; chmod a-w sub
if [ "$(id -u)" != 0 ]; then
  run 1 -mcpu=12w640 -C sub/s.as && grep -q 'sub/s.crf: ' err && grep -q '(461) can.t create cross reference file "sub/s.crf"' err || bad "cross reference that cannot be made"
fi
chmod u+w sub
run 1 -mcpu=12w640 -C missing_dir/x.as && grep -q '(461) can.t create cross reference file "missing_dir/x.crf"' err || bad "cross reference in a missing directory"
rm -f a.obj; run 0 -mcpu=12w640 -a a.as && [ ! -e a.obj ] || bad "-a writes no object file"
run 0 -mcpu=12w640 --udf=info.html a.as && grep -q 'Assembler' info.html || bad "--udf information page"
run 1 -mcpu=12w640 -Emsgs.txt -T10 a.as && grep -q '(834)' msgs.txt && [ ! -s err ] || bad "-E file takes the messages"
finish
