#!/usr/bin/env bash
# Small programs across the two pages of the 16W724, each showing one way
# an image once went wrong in silence, built by zorc as users build and run
# in the simulator: a long jump into the second page, a psect larger than a
# page whose plain jumps and calls cross the cut, straight-line code larger
# than a page, a table of two-word entries in such a psect, a tail call
# under -O, labels between a skip and a long jump,
# absolute code with bank and page selects; and a failed build that must
# not leave an earlier image.
. "$(dirname "$0")/lib.sh"

# run NAME IMAGE EXPECT [CORE]: the image ends with the expected values
# (CORE 14, the default, or 14e).
run() {
  local got
  got=$("$zorsim" check "${4:-14}" "$2" "${2%.hex}.sym" "$3" 2>&1)
  case $got in *", 0 differ") pass ;; *) fail "$1: $got" ;; esac
}

# A long jump selects its target's page: the reset vector reaches _main in
# the second page (bsf PCLATH,3 before the goto), and _main's long jump
# back to the first page clears the bit again.
build far.hex -L-pmaintext=800h "$pages/reset.as" "$pages/farmain.as"
check "far: build" "0 " "$? $(cat build.err)"
check "far: reset vector" "158A 2800" "$(word far.hex 0) $(word far.hex 1)"
run "far: the program runs" far.hex "$pages/farmain.expect"
for opt in --opt=asmfile --opt=asmfile,space; do
  build far$opt.hex $opt -L-pmaintext=800h "$pages/reset.as" "$pages/farmain.as"
  check "far $opt: reset vector" "158A 2800" "$(word far$opt.hex 0) $(word far$opt.hex 1)"
done

# Psects larger than a page are cut; what crosses the cut still arrives,
# a select of the source's own stays with the call it prepares (the
# routines of cutselect lie in the second page), the split's own jump
# in straight-line code keeps out from under a skip, and a table's entries
# stay together and keep their size.
for t in bigpsect straight cutselect straightskip tablecut; do
  place=()
  [ $t = cutselect ] && place=(-L-ptext=800h)
  build $t.hex "${place[@]}" "$pages/reset.as" "$pages/$t.as"
  check "$t: build" "0 " "$? $(cat build.err)"
  grep -q "^__L.*_split_1 8[0-9A-F][0-9A-F] " $t.sym && pass || fail "$t: no piece in the second page: $(grep split $t.sym)"
  run "$t: the program runs" $t.hex "$pages/$t.expect"
done

# A routine ending in a long call and a return comes back with its own
# page under -O too, so the plain call after it stays in the first page.
for opt in "" --opt=asmfile --opt=asmfile,space; do
  build tail.hex $opt -L-pfartext=800h "$pages/reset.as" "$pages/tailcall.as"
  check "tail call $opt: build" "0 " "$? $(cat build.err)"
  run "tail call $opt: the program runs" tail.hex "$pages/tailcall.expect"
done

# A skip passes over the whole long jump or call after it, through labels
# and a chain of skips, and a jump to such a label arrives with the page
# the transfer needs.
for opt in "" --opt=asmfile --opt=asmfile,space; do
  build ls.hex $opt -L-pfartext=800h "$pages/reset.as" "$pages/labelskip.as"
  check "labels after a skip $opt: build" "0 " "$? $(cat build.err)"
  run "labels after a skip $opt: the program runs" ls.hex "$pages/labelskip.expect"
done
build absskip.hex "$pages/absskip.as"
check "absolute, a label after a skip: build" "0 " "$? $(cat build.err)"
run "absolute, a label after a skip: the program runs" absskip.hex "$pages/absskip.expect"

# Absolute code: org with bank and page selects among the words (in both
# pages) is sized as a relocatable psect is, a word for each word.
build abs.hex "$pages/absolute.as"
check "absolute: build" "0 " "$? $(cat build.err)"
check "absolute: the first words" "158A 2810" "$(word abs.hex 0) $(word abs.hex 1)"
run "absolute: the program runs" abs.hex "$pages/absolute.expect"

# Under -O a select whose page is selected again before anything reads it
# is left out (the two in a row before _sel2's, the one before _t3's long
# jump, which selects the page itself); the select after a skip (_cond),
# before a return whose caller goes on in the page (_back), before a call,
# a jump within the psect or the driver's plain goto into the other page
# (_t2) stays, and the program still runs.
for opt in "" --opt=asmfile; do
  build dead$opt.hex $opt -L-pmaintext=800h "$pages/reset.as" "$pages/deadsel.as"
  check "deadsel $opt: build" "0 " "$? $(cat build.err)"
  run "deadsel $opt: the program runs" dead$opt.hex "$pages/deadsel.expect"
done
# sel_words IMAGE: the words at _cond+1, _back+3, _t2, _sel2-1, _sel2, _t3+1.
sel_words() {
  local s a
  for s in "_cond 1" "_back 3" "_t2 0" "_sel2 -1" "_sel2 0" "_t3 1"; do
    set -- "$1" $s
    a=$(awk -v s="$2" '$1 == s { print $2 }' "${1%.hex}.sym")
    printf '%s ' "$(word "$1" $((0x$a + $3)))"
  done
}
check "deadsel: plain keeps every select" "118A 158A 118A 158A 118A 118A " "$(sel_words dead.hex)"
check "deadsel -O: dead selects left out" "118A 158A 118A 2018 158A 2806 " "$(sel_words dead--opt=asmfile.hex)"
# The enhanced core's optimiser removes dead selects itself: the program
# built for the 16W1330 still runs.
"$zorc" -Q --chip=16w1330 --runtime=default,+no_startup -Odeade.hex --opt=asmfile -L-pmaintext=800h \
  "$pages/reset.as" "$pages/deadsel.as" >build.out 2>&1
check "deadsel 16W1330 -O: build" 0 "$?"
run "deadsel 16W1330 -O: the program runs" deade.hex "$pages/deadsel.expect" 14e

# A failed link leaves no image: the earlier build's is removed with the
# map and symbol files, so nobody takes it for this build's.
build far.hex -L-pmaintext=800h "$pages/reset.as" "$pages/farmain.as"
printf '\tpsect\ttext,class=CODE,delta=2\n\tglobal\t_gone\n\tfcall\t_gone\n' >gone.as
build far.hex -L-pmaintext=800h "$pages/reset.as" "$pages/farmain.as" gone.as
check "failed link: status" 1 "$?"
grep -q 'undefined symbol "_gone"' build.err && pass || fail "failed link: $(cat build.err)"
check "failed link: no image left" "" "$(ls far.hex far.sym 2>/dev/null)"
# A psect placed past the program memory is an error, not words past its end.
build past.hex -L-pmaintext=1000h "$pages/reset.as" "$pages/farmain.as"
check "placed past the memory: status" 1 "$?"
grep -q 'psect "maintext" placed at 0x1000-.* lies outside the memory of its class "CODE"' build.err && pass ||
  fail "placed past the memory: $(cat build.err)"
finish
