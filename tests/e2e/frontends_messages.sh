#!/usr/bin/env bash
# What the gcc-style front ends print on the staged installation: a message
# with no place starts with the command the user ran, never with empty place
# fields; preprocessing to standard output keeps every message and echoed
# command line out of the preprocessed text; and nothing warns about options
# the front end made itself.
. "$(dirname "$0")/lib.sh"
unset OBC_ERR_FORMAT OBC_WARN_FORMAT OBC_MSG_FORMAT OBC_PROGRAM QV_STANDIN_STATUS QV_STANDIN_SCENARIO
qvtcc=$stage/bin/qvt-cc
zoras=$stage/zor-as/bin/zor-as
zorc=$zorbin/zorc
cd "$work" || exit 1
printf '#define ANSWER 42\nint main(void) { return ANSWER; }\n' >x.c

# no_empty_places NAME TEXT: no line of TEXT begins with empty place fields
no_empty_places() {
  if grep -qE '^:|::|Non line specific' <<<"$2"; then fail "$1: $(grep -E '^:|::|Non line specific' <<<"$2" | head -3)"; else pass; fi
}

# Messages with no place, from the front end itself and from the driver
# below it, in the front end's gcc-style formats.
"$qvtcc" -mcpu=16w724 -O4 -std=c99 x.c >out 2>err
check "status with a warning" 0 "$?"
all=$(cat out err)
check "the front end's own warning" 'qvt-cc: warning: (2044) unrecognized option "-O4"' "$(grep '(2044)' <<<"$all")"
check "the driver's warning names the command the user ran" \
  'qvt-cc: warning: (2049) C99 compliant libraries are currently not available for baseline or mid-range devices, or for enhanced mid-range devices using a reentrant stack; using C90 libraries' \
  "$(grep '(2049)' <<<"$all")"
no_empty_places "unplaced messages" "$all"
printf '\tpsect text,class=CODE,delta=2\n\tnop\n' >a.s
"$zoras" -mcpu=16w724 -O4 -c -o a.o a.s >out 2>err
no_empty_places "zor-as" "$(cat out err)"
check "zor-as names itself" 'zor-as: warning: (2044) unrecognized option "-O4"' "$(cat out err | grep '(2044)')"
# a placed message keeps its place; with no column there is no empty field
printf '\tpsect text,class=CODE,delta=2\n\tbsf 5,9\n' >b.s
"$qvtcc" -mcpu=16w724 -c b.s >out 2>&1
check "a placed message without a column" "b.s:2: error: (842) bad bit number" "$(grep '(842)' out)"

# The front end's own C99 default draws no warning about the C90 libraries
# that the device gets; a C99 the user asked for does.
"$qvtcc" -mcpu=16w724 x.c >out 2>err
check "default build status" 0 "$?"
check "no warning about options the user never gave" "" "$(cat out err | grep -E 'warning|\(177\)|\(2049\)')"
"$qvtcc" -mcpu=16w724 -std=c99 x.c >out 2>err
check "-std=c99 given: the warning stays" 1 "$(cat out err | grep -c '(2049)')"

# Preprocessing to standard output: the text alone, the same as with -o;
# messages and the command lines of -v on standard error.
"$qvtcc" -mcpu=16w724 -E -o ref.i x.c >out 2>err || fail "-E -o: $(cat out err)"
"$qvtcc" -mcpu=16w724 -E x.c >x.i 2>err
check "-E status" 0 "$?"
check_file "-E to standard output is the preprocessed text alone" ref.i x.i
check "-E: nothing on standard error" "" "$(cat err)"
grep -q 'return 42;' x.i && pass || fail "-E: the macro is not expanded: $(cat x.i)"
"$qvtcc" -v -mcpu=16w724 -std=c99 -E x.c >x.i 2>err
check_file "-v -E: standard output is still the text alone" ref.i x.i
grep -q '/zorc ' err && grep -q '(2049)' err && pass || fail "-v -E: command lines and warnings belong on standard error: $(head -c 300 err)"
# the C90 preprocessor: a source's warning goes to standard error
printf '#warning from the source\nint y;\n' >w.c
"$qvtcc" -mcpu=16w724 -std=c90 -E w.c >w.i 2>err
check "C90 -E status" 0 "$?"
check "C90 -E: no message in the text" 0 "$(grep -c 'warning' w.i)"
grep -q '(162) #warning: from the source' err && pass || fail "C90 -E: the source's warning: $(cat err)"
# the driver alone: --pre keeps its messages off its standard output
"$zorc" -Q --chip=16w724 --pre w.c >w2.i 2>err
check "zorc --pre status" 0 "$?"
check "zorc --pre: no message in the text" "0" "$(grep -c 'warning' w2.i)"
grep -q 'int y;' w2.i && grep -q '(162)' err && pass || fail "zorc --pre: $(cat err)"
finish
