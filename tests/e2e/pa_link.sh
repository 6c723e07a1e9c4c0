#!/usr/bin/env bash
# vexa-pa in linker mode against the linker stand-in: the probe, analysis and
# final commands word for word, what the linker reports, archives, the LTO
# plugin's inputs, statuses, large output, and the temporary files.
source "$(dirname "$0")/pa/lib.sh"
export VEXA_LD_LOG=$work/ld.log
log_reset() { : >"$VEXA_LD_LOG"; }
# logged LINE: the Nth run of the linker, its arguments (word 0 not logged)
logged() { sed -n "${1}p" "$VEXA_LD_LOG"; }
expect_log() {
  checks=$((checks + 1))
  local got
  got=$(sed -E 's/__pa_temp_([0-9]+_)?[0-9]+/__pa_temp_\1P/g' "$VEXA_LD_LOG")
  [ "$got" = "$1" ] || fail "linker runs: got [$got], expected [$1]"
}

caller main.o f1
repeated lib.o f
caller plain.o g
cat >g.spec <<'SPEC'
section .text flags=ax align=2
words 9508
symbol g .text 0 2
SPEC
"$PAELF" g.o g.spec

# nothing to outline: the final link is the user's command word for word
log_reset
run plain 0 "$PA" -- "$LD" -Map out.map -o plain.elf plain.o g.o
expect_log "--version
-o plain.elf plain.o g.o --cref --print-output-filename --no-demangle
-Map out.map -o plain.elf plain.o g.o"
[ -s plain.elf ] || fail "no output file"
[ -s out.map ] || fail "no map file from the final link"
same plain.out "No instructions specified, no outlining will be done."
same plain.err ""
no_temp_dirs plain

# outlined: the rewritten copy takes the object's place; the code shrinks
"$LD" -o unchanged.elf main.o lib.o
log_reset
run outline 0 "$PA" -- "$LD" -o out.elf main.o lib.o
expect_log "--version
-o out.elf main.o lib.o --cref --print-output-filename --no-demangle
-o out.elf main.o ./__pa_temp_P/lib.o"
[ "$(text_size out.elf)" -lt "$(text_size unchanged.elf)" ] ||
  fail "outlined link not smaller: $(text_size out.elf) vs $(text_size unchanged.elf)"
no_temp_dirs outline

# words after -- are the linker's, even those that look like vexa-pa's own
log_reset
run dashes 0 "$PA" -n 2 -- "$LD" -o dash.elf -v plain.o g.o
has "$VEXA_LD_LOG" '^-o dash.elf -v plain.o g.o$'
# -v in the command: the final command is echoed before the link's output
same dashes.out "No instructions specified, no outlining will be done.
$LD -o dash.elf -v plain.o g.o 
GNU ld (Vexa stand-in) 2.40"

# -k keeps every run's directory; the final link uses the rewritten copy
log_reset
run keep 0 "$PA" -k -- "$LD" -o keep.elf main.o lib.o
expect_log "--version
-o keep.elf main.o lib.o --cref --print-output-filename --no-demangle
-o keep.elf main.o ./__pa_temp_0_P_out/lib.o"
[ "$(find . -maxdepth 1 -name '__pa_temp_*_out' | wc -l)" = 2 ] || fail "-k: not two run directories"
rm -rf __pa_temp_*

# archive members: the rewritten member copy goes right after the linker
"$AR" rc libf.a lib.o
log_reset
run archive 0 "$PA" -- "$LD" -o ar.elf main.o libf.a
expect_log "--version
-o ar.elf main.o libf.a --cref --print-output-filename --no-demangle
./__pa_temp_P/libf_a_lib.o -o ar.elf main.o libf.a"
[ "$(text_size ar.elf)" -lt "$(text_size unchanged.elf)" ] || fail "archive member not outlined"
no_temp_dirs archive

# sections the linker removes are not outlined
cat >gc.spec <<'SPEC'
section .text flags=ax align=2
words 9508
section .text.unused flags=ax align=2
words e081 e092 0f89 e0a3 e0b4 0fab 9508
words e081 e092 0f89 e0a3 e0b4 0fab 9508
words e081 e092 0f89 e0a3 e0b4 0fab 9508
symbol main .text 0 2
symbol u1 .text.unused 0 14
symbol u2 .text.unused 14 14
symbol u3 .text.unused 28 14
SPEC
"$PAELF" gc.o gc.spec
log_reset
run gc 0 "$PA" -v -- "$LD" --gc-sections -o gc.elf gc.o
has gc.out '^Skipping \./__pa_temp_[0-9]+/gc\.o\(\.text\.unused\) - section discarded by linker$'
has "$VEXA_LD_LOG" '^--gc-sections -o gc.elf gc.o --cref --print-gc-sections --print-output-filename --no-demangle$'
has "$VEXA_LD_LOG" '^--gc-sections -o gc.elf gc.o$'

# two objects of one base name in two directories: both outlined, kept apart
mkdir -p d1 d2
repeated d1/r.o a
cat >d2.spec <<'SPEC'
section .text flags=ax align=2
words e181 e192 0f89 e1a3 e1b4 0fab 9508
words e181 e192 0f89 e1a3 e1b4 0fab 9508
words e181 e192 0f89 e1a3 e1b4 0fab 9508
symbol b1 .text 0 14
symbol b2 .text 14 14
symbol b3 .text 28 14
SPEC
"$PAELF" d2/r.o d2.spec
caller m2.o a1
"$LD" -o twin0.elf m2.o d1/r.o d2/r.o
log_reset
run twins 0 "$PA" -- "$LD" -o twin.elf m2.o d1/r.o d2/r.o
expect_log "--version
-o twin.elf m2.o d1/r.o d2/r.o --cref --print-output-filename --no-demangle
-o twin.elf m2.o ./__pa_temp_P/r.o ./__pa_temp_P/r_1.o"
[ "$(text_size twin.elf)" -le "$(( $(text_size twin0.elf) - 20 ))" ] ||
  fail "both objects outlined: $(text_size twin.elf) vs $(text_size twin0.elf)"

# the linker's LTO plugin: the claimed input leaves the final command, the
# object it added takes its place, and is deleted after the link even with -k
cp lib.o f.lto
log_reset
run lto 0 "$PA" -k -- "$LD" -plugin p.so -o lto.elf main.o f.lto
expect_log "--version
-plugin p.so -o lto.elf main.o f.lto --cref --print-output-filename -plugin-opt=-keep-output -plugin-opt=-print-claimed-input --no-demangle
./__pa_temp_1_P_out/f.lto.ltrans.o -plugin p.so -o lto.elf main.o -plugin-opt=-nop"
same lto.err "vexa-ld: warning: f.lto was compiled for link-time optimisation"
[ ! -e f.lto.ltrans.o ] || fail "the plugin's object was not deleted"
[ -e f.lto ] || fail "the claimed input itself was deleted"
rm -rf __pa_temp_*

# failures: the probe, a linker that cannot be run, the analysis and the final link
log_reset
run notgnu 1 env VEXA_LD_VERSION="LLD 15.0.0" "$PA" -- "$LD" -o x.elf plain.o g.o
same notgnu.out "Argument error: Invalid linker command line Argument: $LD"
expect_log "--version"
run nold 1 "$PA" -- /no/such/ld -o x.elf plain.o
same nold.out "Argument error: Invalid linker command line Argument: /no/such/ld"
run nold2 1 "$PA" -- nosuch-linker -o a.out x.o
same nold2.out "Argument error: Invalid linker command line Argument: nosuch-linker"
run analysis 1 "$PA" -- "$LD" -o x.elf plain.o nosuch.o
same analysis.err "vexa-ld: cannot find nosuch.o: No such file or directory"
no_temp_dirs analysis
run analysis5 5 env VEXA_LD_EXIT=5 "$PA" -- "$LD" -o x.elf plain.o g.o
run final 4 env VEXA_LD_EXIT_FINAL=4 "$PA" -- "$LD" -o x.elf main.o lib.o
same final.err "vexa-ld: failing on request"
no_temp_dirs final

# much output on both streams of every link: passed through, no hang
run noise 0 timeout 120 env VEXA_LD_NOISE=3000000 "$PA" -- "$LD" -o n.elf main.o lib.o
[ "$(wc -c <noise.out)" -ge 3000000 ] || fail "standard output of the final link lost"
[ "$(wc -c <noise.err)" -ge 3000000 ] || fail "standard error of the final link lost"
# without a plugin's claim, the analysis link's error output is not shown
[ "$(wc -c <noise.err)" -lt 4500000 ] || fail "the analysis link's error output was shown"

# an output that names an input is refused with the input kept, directly and
# through the outliner; a device named as the output is written into, never
# removed
cp main.o main.kept
run same_output 1 "$LD" -o main.o main.o plain.o
has same_output.err "input file 'main.o' is the same as output file"
run same_output_pa 1 "$PA" -- "$LD" -o main.o main.o plain.o
checks=$((checks + 1))
cmp -s main.o main.kept || fail "an output naming an input changed the input"
ln -s /dev/null null.elf
run device_output 0 "$LD" -o null.elf plain.o g.o
checks=$((checks + 1))
[ -L null.elf ] && [ -c /dev/null ] || fail "a device named as output was removed"

finish
