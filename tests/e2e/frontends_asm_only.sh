#!/usr/bin/env bash
# An assembly program built through the staged qvt-cc and qvt with their
# default options links without the C startup module (which would jump to
# the C runtime's entry that no assembly program has) and gives the image
# the driver gives with the startup module switched off; a build with C
# code, or with an object that brings the C runtime's entry, still links
# the startup module first.
. "$(dirname "$0")/lib.sh"
unset QV_STANDIN_STATUS QV_STANDIN_ONLY QV_STANDIN_SCENARIO QV_STANDIN_SIGNAL QV_STANDIN_STDERR QVT_OPTIONS
bin=$(cd "$zorbin" && pwd)
cd "$work" || exit 1
counter=$srcdir/examples/counter
mkdir ref gcc legacy
cp "$counter"/*.as "$counter"/regs.h ref/
cp "$counter"/*.as "$counter"/regs.h legacy/
for f in main table delay config; do cp "$counter/$f.as" "gcc/$f.sx"; done
cp "$counter/regs.h" gcc/

(cd ref && "$zorbin/zorc" -Q -P --chip=16w724 --runtime=default,+no_startup -Oc.hex main.as table.as delay.as config.as \
  >out 2>&1) || fail "reference build: $(head -c 300 ref/out)"
(cd gcc && "$stage/bin/qvt-cc" -mcpu=16w724 -o c.hex main.sx table.sx delay.sx config.sx >out 2>&1) ||
  fail "qvt-cc build: $(head -c 300 gcc/out)"
(cd legacy && "$stage/bin/qvt" -Q -P --chip=16w724 -Oc.hex main.as table.as delay.as config.as >out 2>&1) ||
  fail "qvt build: $(head -c 300 legacy/out)"
check "qvt-cc image" "$(srec_cat ref/c.hex -intel -o - -intel 2>&1)" "$(srec_cat gcc/c.hex -intel -o - -intel 2>&1)"
check "qvt image" "$(srec_cat ref/c.hex -intel -o - -intel 2>&1)" "$(srec_cat legacy/c.hex -intel -o - -intel 2>&1)"
check "no startup module written" "" "$(ls gcc legacy | grep '^startup')"

# links FOLDER ARGS...: zorc -V in the folder; the linker's runs, one line
# each, with the startup object marked.
links() {
  local dir=$1
  shift
  (cd "$dir" && "$zorbin/zorc" -Q -V --chip=16w724 "$@" >v 2>&1)
  sed -n "s|^$bin/weldor @[^ ]* \[ .*|link|p" "$dir/v" | head -5
  grep -c "^$bin/weldor .* startup\.o" "$dir/v"
}
mkdir c entry
printf '\tpsect text,class=CODE,delta=2\n\tglobal _helper\n_helper:\n\treturn\n' >c/helper.as
printf 'int main(void) { return 0; }\n' >c/m.c
check "C and assembly: prelink, final link, both with the startup module" "link
link
2" "$(links c m.c helper.as)"

# An object of C code compiled earlier (it defines the C runtime's entry)
# is a C program too.
"$builddir/objfmt/mkobj" - entry/prog.obj <<'D' || fail "mkobj"
ident ZOR14 3.11
psect cinit GLOBAL
xpsect cinit class=CODE
sym start_initialization 0 cinit GLOBAL
sym _main 0 cinit GLOBAL
text 0 cinit 00 28
end
D
check "an object with the C runtime's entry: the startup module" "link
link
2" "$(links entry prog.obj)"
check "assembly only: one link, no startup module" "link
0" "$(links legacy -P main.as table.as delay.as config.as)"

# -c with several sources and -o: each object is named after its source,
# through the gcc-style assembler and through zorc (-o names only the one
# object of a single source)
mkdir multi && cd multi || exit 1
for m in table delay; do printf '\tpsect text,class=CODE,delta=2\n\tglobal _%s\n_%s:\n\treturn\n' $m $m >$m.as; done
while IFS='|' read -r what want cmd; do
  rm -f ./*.o ./*.obj
  # shellcheck disable=SC2086  # (the command's words)
  $cmd >out 2>&1
  check "$what" "0 $want" "$? $(ls ./*.o ./*.obj 2>/dev/null | sed 's|^\./||' | tr '\n' ' ')"
done <<T
zor-as -c of two sources with -o|delay.o table.o |$stage/zor-as/bin/zor-as -mcpu=16w724 -c table.as delay.as -o one.o
zorc -C of two sources with -O|delay.obj table.obj |$zorbin/zorc -Q --chip=16w724 -C table.as delay.as -Oone.obj
zor-as -c of one source with -o|one.o |$stage/zor-as/bin/zor-as -mcpu=16w724 -c table.as -o one.o
T
cd .. || exit 1

finish
