#!/usr/bin/env bash
# vexa-pa's command line: banner, help, errors and statuses, the warnings of
# the settings, the number of runs, and the options that shape a run.
source "$(dirname "$0")/pa/lib.sh"

run version 0 "$PA" --version
has version.out '^Korvel QV Procedural Abstraction Tool: vexa-pa \(v1\.0\.448\)$'
has version.out '^Build revision: [0-9a-f]{7}$'
has version.out '^Build Date: [A-Z][a-z]{2} [0-9]{1,2} [0-9]{4}$'
[ "$(wc -l <version.out)" = 3 ] || fail "banner is not three lines"
same version.err ""
# the banner ends the program before any setting is evaluated
run version_first 0 "$PA" -n 0 --version x.o
hasnt version_first.out 'Invalid value'

run help 0 "$PA" --help
has help.out 'Korvel QV Procedural Abstraction Tool'
has help.out '--pa-ignore-function <ignored_function_sym>'

repeated r.o f
printf 'plain text\n' >text.o
: >empty.o
for c in "noargs|" "twice|-s -s r.o" "notnum|-n abc r.o" "novalue|r.o -n"; do
  name=${c%%|*}
  # shellcheck disable=SC2086
  run "$name" 1 "$PA" ${c#*|}
  has "$name.err" 'PARSE ERROR'
done

# the two warnings, on standard output, and what the run numbers become
run iter0 0 "$PA" -s -n 0 r.o
same iter0.out "Invalid value for PA_MAX_RUN; setting it to the default value (1)"
run iterhuge 0 "$PA" -s -n 4294967295 r.o
same iterhuge.out "Invalid value for PA_MAX_RUN; setting it to the default value (1)"
for v in 2 -1; do
  run "parun$v" 0 env PA_RUN=$v "$PA" -s r.o
  same "parun$v.out" "Invalid value for PA_RUN; setting it to the default value (0)"
done
run parunletters 0 env PA_RUN=abc "$PA" -s r.o
same parunletters.out ""

# runs counted by their kept directories: two by default, one with -n 1;
# PA_RUN=1 starts at run 1, whose functions are named after it
runs_of() { find . -maxdepth 1 -name '__pa_temp_*_out' | sed -E 's/.*__pa_temp_([0-9]+)_.*/\1/' | sort | tr '\n' ' '; }
run keep 0 "$PA" -s -k r.o
[ "$(runs_of)" = "0 1 " ] || fail "default runs: $(runs_of)"
$READELF -S -W __pa_temp_0_*_out/r.o >keep.sections
has keep.sections '\.__pa__0_0 '
rm -rf __pa_temp_*
run keep1 0 "$PA" -s -k -n 1 r.o
[ "$(runs_of)" = "0 " ] || fail "-n 1 runs: $(runs_of)"
rm -rf __pa_temp_*
run keep_run1 0 env PA_RUN=1 "$PA" -s -k r.o
[ "$(runs_of)" = "1 " ] || fail "PA_RUN=1 runs: $(runs_of)"
$READELF -S -W __pa_temp_1_*_out/r.o >run1.sections
has run1.sections '\.__pa__1_0 '
rm -rf __pa_temp_*
run keep_run10 0 env PA_RUN=10 "$PA" -s -k -n 11 r.o
$READELF -S -W __pa_temp_10_*_out/r.o >run10.sections
has run10.sections '\.__pa__a_0 '
rm -rf __pa_temp_*
# the user's object itself is never rewritten
"$PAELF" r2.o r.o.spec
cmp -s r.o r2.o || fail "standalone mode changed its input"

# -d with any scope is -v
run verbose 0 "$PA" -s -v r.o
run debug 0 "$PA" -s -d all r.o
has verbose.out '^insns: 18 \(considered: 18, unique: 6\), seqs: 1, occs: 3, gain: 10 of 36bytes \(27\.7778 %\), elapsed time: '
has verbose.out '^Skipping \./__pa_temp_[0-9]+/r\.o\(\.symtab\) - not an instruction section$'
sed -E 's/__pa_temp_[0-9]+/T/; s/elapsed time: .*/E/' verbose.out >v.norm
sed -E 's/__pa_temp_[0-9]+/T/; s/elapsed time: .*/E/' debug.out >d.norm
cmp -s v.norm d.norm || fail "-d all differs from -v"
run quiet 0 "$PA" -s r.o
same quiet.out ""

# functions and files left out, target options
run ignorefn 0 "$PA" -s -k -v -f f1 -f f2 -f f3 r.o
has ignorefn.out 'seqs: 0, occs: 0'
rm -rf __pa_temp_*
run ignorefile 0 "$PA" -s -k -i r.o r.o
[ -z "$(find . -path './__pa_temp_*/r.o')" ] || fail "-i r.o still copied"
rm -rf __pa_temp_*
run shortcall 0 "$PA" -s -k -a shortcall r.o
$READELF -r -W __pa_temp_0_*_out/r.o >short.relocs
has short.relocs '^00000000  [0-9a-f]{6}03 '
rm -rf __pa_temp_*
run badarch 1 "$PA" -s -a longcall r.o
has badarch.out 'Unknown VEXA arch option'

# bad inputs: one line and status 1, nothing left behind; a missing one is passed over
run textobj 1 "$PA" -s text.o
same textobj.out "src/pa/PAElf@N: ElfFile: Not an ELF file ()"
run emptyobj 1 "$PA" -s empty.o
same emptyobj.out "src/pa/FileManager@N: createTempFiles: encountered the zero size file"
# what an input is follows from its content: an archive named x.o is
# outlined member by member like lib.a, and an object named y.a is refused
"$AR" rc x.o r.o
cp x.o xcopy
run archname 0 "$PA" -s -k x.o
$READELF -S -W __pa_temp_0_*_out/x.o_r.o >archname.sections
has archname.sections '\.__pa__0_0 '
cmp -s x.o xcopy || fail "the archive named x.o was changed"
rm -rf __pa_temp_*
cp r.o y.a
run objname 1 "$PA" -s y.a
same objname.out "src/pa/PAElf@N: currentObjectOffset: Not an archive file ()"
run missing 0 "$PA" -s missing.o
same missing.out "No instructions specified, no outlining will be done."
no_temp_dirs "bad inputs"

# an unknown relocation type is warned about whatever -v says
cat >u.spec <<'SPEC'
section .text flags=ax align=2
words 940e 0000 9508
symbol main .text 0 6
symbol g - 0 0 type=notype
reloc .text 0 77 g
SPEC
"$PAELF" u.o u.spec
run unknownreloc 0 "$PA" -s u.o
has unknownreloc.out '^Warning: unrecognized relocation type: 77 in object \./__pa_temp_[0-9]+/u\.o$'

finish
