#!/usr/bin/env bash
# Whole C compiles by the staged zorc: macrox and parq (ours), the code
# generator stand-in, aszor over the generated code and over the runtime
# startup module of each link stage, the linker stand-in twice and burnix.
# The passes run in order with the family's options; the image holds the
# generated program after the startup code; a failing code generator stops
# the run.
. "$(dirname "$0")/../lib.sh"
zorc=$zorbin/zorc
export QV_STANDIN_LOG=$work/standin.log
unset QV_STANDIN_STATUS QV_STANDIN_ONLY QV_STANDIN_SCENARIO QV_STANDIN_SIGNAL QV_STANDIN_STDERR
bin=$(cd "$zorbin" && pwd)
cd "$work" || exit 1
printf 'int count;\nvoid main(void) { count++; }\n' >t.c
# build ARGS...: a verbose compile; sets rc, ran (the programs in order)
# and words (every pass's words, one line per pass, led by its name).
build() {
  rm -f "$QV_STANDIN_LOG" t.hex
  "$zorc" -Q -V "$@" >"$work/v" 2>&1; rc=$?
  ran=$(sed -n "s|^$bin/\([a-z0-9]*\) @.*|\1|p" "$work/v" | tr '\n' ' ' | sed 's/ $//')
  words=$(sed -n "s|^$bin/\([a-z0-9]*\) @[^ ]* \[ \(.*\) \]$|\1 \2|p" "$work/v")
}
pass_words() { printf '%s\n' "$words" | awk -v p="$1" -v n="${2:-1}" '$1 == p && ++k == n'; }
has() {  # name, text, where
  case "$3" in *"$2"*) pass ;; *) fail "$1: no [$2] in: $(printf '%s' "$3" | head -c 600)";; esac
}

# Each C source is preprocessed twice (the text, then the gcc-style
# dependency file), the runtime sources of the device follow the program's
# (its EEPROM support, and the compiler support of enhanced devices), the
# code generator runs twice (the first run sizes the program), and the
# image is post-processed and converted for the debugger.
c_source="macrox macrox parq"
after="cgzor cgzor aszor aszor weldor aszor weldor burnix mergula travon"
while read -r dev runtime; do
  want=$c_source
  for ((i = 0; i < runtime; i++)); do want="$want $c_source"; done
  build --chip=$dev t.c
  check "$dev status" 0 "$rc"
  check "$dev passes" "$want $after" "$ran"
  check "$dev outside passes" "cgzor cgzor weldor weldor mergula travon" \
    "$(sed -n 's/^tool //p' "$QV_STANDIN_LOG" | tr '\n' ' ' | sed 's/ $//')"
  check "$dev runtime sources compiled" "$runtime" \
    "$(grep -o '/zor/sources/c90/zor/[a-z_0-9/]*\.c' "$work/v" | sort -u | wc -l)"
  check "$dev image" 0 "$(srec_info t.hex -intel >/dev/null 2>&1; echo $?)"
  sym() { awk -v n="$1" '$1 == n { print $2 }' t.sym; }
  check "$dev program linked" "yes yes yes" \
    "$([ -n "$(sym _main)" ] && echo yes) $([ -n "$(sym start_initialization)" ] && echo yes) $([ -n "$(sym start)" ] && echo yes)"
done <<'T'
16w724 1
12w310 0
12w621 0
10w102 0
16w1330 2
16w18320 2
T

# The final link's class definitions per staged device: program memory cut
# at pages (CODE) and at 256 words (baseline ENTRY entries in the lower half
# of each 512-word page), the reset word at the top of a baseline device and
# a mid-range calibration word taken out, common RAM (carved from bank 0
# without it), bank 0, configuration words, ID locations, EEPROM.
classes() {  # the -A options of the final link for the classes named
  local w; w=$(pass_words weldor 2)
  for c in "$@"; do printf '%s\n' $w | grep "^-A$c="; done | tr '\n' ' ' | sed 's/ $//'
}
while IFS='|' read -r dev want; do
  build --chip=$dev t.c
  check "$dev classes" "$want" "$(classes CODE ENTRY STRING COMMON BANK0 CONFIG IDLOC EEDATA)"
done <<'T'
10w102|-ACODE=00h-0FEh -AENTRY=00h-0FFh-0FEh -ASTRING=00h-0FEh -ACOMMON=01Ch-01Fh -ABANK0=08h-01Bh -ACONFIG=0FFFh-0FFFh -AIDLOC=0200h-0203h
12w310|-ACODE=00h-01FFh,0200h-03FEh -AENTRY=00h-0FFh-01FFh,0200h-02FFh-03FEh -ASTRING=00h-0FFh,0200h-02FFh -ACOMMON=01Ch-01Fh -ABANK0=07h-01Bh -ACONFIG=0FFFh-0FFFh -AIDLOC=0400h-0403h
12w621|-ACODE=00h-01FFhx3,0600h-07FEh -AENTRY=00h-0FFh-01FFh,0200h-02FFh-03FFh,0400h-04FFh-05FFh,0600h-06FFh-07FEh -ASTRING=00h-0FFh,0200h-02FFh,0400h-04FFh,0600h-06FFh -ACOMMON=0Ch-0Fh -ABANK0=010h-01Fh -ACONFIG=0FFFh-0FFFh -AIDLOC=0800h-0803h
12w640|-ACODE=00h-07FEh -AENTRY=00h-0FFhx7,0700h-07FEh -ASTRING=00h-0FFhx7,0700h-07FEh -ACOMMON=070h-07Fh -ABANK0=020h-06Fh -ACONFIG=02007h-02007h -AIDLOC=02000h-02003h -AEEDATA=00h-07Fh/02100h
16w724|-ACODE=00h-07FFhx2 -AENTRY=00h-0FFhx16 -ASTRING=00h-0FFhx16 -ACOMMON=070h-07Fh -ABANK0=020h-06Fh -ACONFIG=02007h-02007h -AIDLOC=02000h-02003h -AEEDATA=00h-0FFh/02100h
16w1330|-ACODE=00h-07FFhx4 -AENTRY=00h-0FFhx32 -ASTRING=00h-0FFhx32 -ACOMMON=070h-07Fh -ABANK0=020h-06Fh -ACONFIG=08007h-08008h -AIDLOC=08000h-08003h -AEEDATA=00h-0FFh/0F000h
16w18320|-ACODE=00h-07FFhx16 -AENTRY=00h-0FFhx128 -ASTRING=00h-0FFhx128 -ACOMMON=070h-07Fh -ABANK0=020h-06Fh -ACONFIG=08007h-0800Bh -AIDLOC=08000h-08003h -AEEDATA=00h-0FFh/0F000h
T

# The runtime libraries the code generator's last run is given: the staged
# p-code libraries named by the number sizes and the optimisation goal.
lib=$(cd "$stage/zor/lib" && pwd)
libs() { printf '%s\n' "$words" | awk '$1 == "cgzor"' | tail -n 1 | tr ' ' '\n' | grep '\.lpp$' | sed "s|^$lib/||" | tr '\n' ' ' | sed 's/ $//'; }
while IFS='|' read -r opts want; do
  build --chip=16w724 $opts t.c
  check "libraries for [$opts]" "$want" "$(libs)"
done <<'T'
|c90/zor-intlib-d24-sz.lpp c90/zor-stdlib-d24-sz.lpp
--double=32|c90/zor-intlib-d32-sz.lpp c90/zor-stdlib-d32-sz.lpp
--opt=speed|c90/zor-intlib-d24-sp.lpp c90/zor-stdlib-d24-sp.lpp
--runtime=default,-clib|c90/zor-intlib-d24-sz.lpp
T
check "the runtime library holds p-code modules" "__awdiv.parq __lmul.parq __lwdiv.parq __wmul.parq" \
  "$("$zorbin/stowr" m "$lib/c90/zor-intlib-d24-sz.lpp" | sed -n 's/^[[:space:]]*\([_a-z0-9]*\.parq\).*/\1/p' | tr '\n' ' ' | sed 's/ $//')"

# The family's options at each pass (a mid-range device, 32-bit doubles).
build --chip=16w724 --double=32 t.c
has "C macros for the C source" "-D_ZOR14 " "$(pass_words macrox)"
case $(pass_words macrox) in *-SP2*) fail "assembler sizes for a C source";; *) pass;; esac
has "parser options" "-Gstrings,const -M -B -J -Y -r -RI --constauto t.pre t.parq" "$(pass_words parq)"
has "code generator" "-MIEEE_DBL" "$(pass_words cgzor)"
has "generated code assembled" "-mcpu=16W724 -R1000 -I -no_bankop --prog=00h-07FFhx2 -ot.obj t.as" "$(pass_words aszor 1)"
has "prelink class options" "-preset_vec=00h,intentry,init,end_init -ppowerup=CODE -pcinit=CODE -pfunctab=ENTRY -k" \
  "$(pass_words weldor 1)"
has "final link class options" "-DENTRY=2 -preset_vec=00h,intentry,init,end_init" "$(pass_words weldor 2)"
has "prelink only" "-w9 --disl=596:off" "$(pass_words weldor 1)"
case $(pass_words weldor 2) in *-w9*) fail "final link with -w9";; *) pass;; esac

# A scenario's generated code is what gets linked.
mkdir -p "$work/scenario"
export QV_STANDIN_SCENARIO=$work/scenario
printf '\tpsect\tcinit,class=CODE,delta=2\n\tglobal\tstart_initialization, _main\nstart_initialization:\n\tljmp\t_main\n\tpsect\tmaintext,class=CODE,delta=2\n_main:\n\tclrwdt\n\tljmp\t_main\n' \
  >"$work/scenario/cgzor.as"
build --chip=16w724 t.c
check "scenario program status" 0 "$rc"
at=$((0x$(awk '$1 == "_main" { print $2 }' t.sym) * 2))
check "scenario program: clrwdt at _main" "6400" \
  "$(srec_cat t.hex -intel -crop $at $((at + 2)) -offset -$at -o - -binary 2>/dev/null | xxd -p)"

# The program keeps the reset status bits (a metadata attribute of the code
# generator): the startup module saves them in the lowest free byte of bank
# 0, which it names ___resetbits.
rm -f "$work/scenario/cgzor.as"
printf 'any_resetbits___ 1\n' >"$work/scenario/cgzor.attr"
build --chip=16w724 t.c
check "reset bits: status" 0 "$rc"
check "reset bits: the byte" "20" "$(awk '$1 == "___resetbits" { print $2 }' t.sym)"
unset QV_STANDIN_SCENARIO

# A failing code generator: its status is reported, nothing runs after it.
QV_STANDIN_ONLY=cgzor QV_STANDIN_STATUS=3 build --chip=16w724 t.c
check "failed code generator status" 1 "$rc"
check "nothing after the code generator" "$c_source $c_source cgzor" "$ran"
has "failed code generator message" "(908) exit status = 3" "$(cat "$work/v")"
finish
