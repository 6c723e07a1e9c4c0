#!/usr/bin/env bash
# zorc's device listing and the option checks against the device: the
# listing holds only these families, a RAM range wider than a bank stops the
# run, a second --codeoffset and a software stack on a mid-range device are
# warned about and the run goes on, and so are run-time sub-options the
# device cannot honour and C99 libraries it does not have.
set -u
driver_bin=${1:?path of the built zorc}
stage=${QV_STAGE:?}
fail=0
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cp -r "$(dirname "$stage")" "$work/inst"
bin=$(echo "$work"/inst/v*/zor/bin)
cp "$driver_bin" "$bin/zorc"
# The C sources go through macrox and parq for real, with the staged
# language header and runtime.
zorc=$bin/zorc
export QV_STANDIN_LOG=$work/log
unset QV_STANDIN_STATUS QV_STANDIN_SIGNAL QV_STANDIN_STDERR QV_STANDIN_SLEEP QV_STANDIN_ONLY \
      QV_STANDIN_SCENARIO OBC_ERR_FORMAT OBC_WARN_FORMAT OBC_MSG_FORMAT QVT_OPTIONS
has() {  # name, text, where
  case "$3" in *"$2"*) ;; *) echo "FAIL: $1: no \"$2\" in:"; printf '%s\n' "$3" | head -20; fail=1;; esac
}
lacks() {
  case "$3" in *"$2"*) echo "FAIL: $1: \"$2\" found"; fail=1;; esac
}
status() {  # name, wanted, actual
  [ "$2" = "$3" ] || { echo "FAIL: $1: status $3, wanted $2"; fail=1; }
}
cd "$work"
printf 'int main(void) { return 0; }\n' > t.c

out=$("$zorc" -Q --chipinfo 2>&1); status listing 0 $?
has "listing header" ";name:romsize:numbanks" "$out"
has "mid-range entry" "16W724:1000:4" "$out"
has "baseline entry" "10W102:100:1" "$out"
lacks "no 18-family device" "18W2410" "$out"

for r in "+20-7F:0:" "+20-A0:1:(1053) additional RAM ranges larger than bank size"; do
  range=${r%%:*}; rest=${r#*:}; want=${rest%%:*}; text=${rest#*:}
  out=$("$zorc" -Q --chip=16w724 --ram=default,$range -S --pass1 t.c 2>&1); status "ram $range" "$want" $?
  [ -n "$text" ] && has "ram $range" "$text" "$out"
done

out=$("$zorc" -Q --chip=16w724 --codeoffset=0x100 --codeoffset=0x100 -S --pass1 t.c 2>&1); status codeoffset 0 $?
has "second codeoffset" "(1472) --CODEOFFSET option ignored: duplicate or conflicting option" "$out"

out=$("$zorc" -Q --chip=16w724 --stack=software -S --pass1 t.c 2>&1); status stack 0 $?
has "software stack on mid-range" "(1463) reentrant data stack model not supported on this device" "$out"
out=$("$zorc" -Q --chip=16w1330 --stack=software -S --pass1 t.c 2>&1); status "enhanced stack" 0 $?
lacks "software stack on enhanced" "(1463)" "$out"

# Run-time sub-options the device cannot honour: warned about, the run goes on.
out=$("$zorc" -Q --chip=16w724 --runtime=default,+flp -S --pass1 t.c 2>&1); status flp 0 $?
has "profiling on mid-range" "(1460) function-level profiling is not available for the selected chip" "$out"
out=$("$zorc" -Q --chip=16w1330 --runtime=default,+flp,+stackcall --stack=software -S --pass1 t.c 2>&1); status stackcall 0 $?
lacks "profiling on enhanced" "(1460)" "$out"
has "stackcall with a software stack" "(1462) stack management option conflicts with data stack model" "$out"

# C99 libraries: not for baseline and mid-range devices (C90 ones instead),
# kept for enhanced ones and when no C library is linked.
c99="(2049) C99 compliant libraries are currently not available for baseline or mid-range devices"
out=$("$zorc" -Q --chip=16w724 --std=c99 -S t.c 2>&1); status "c99 mid-range" 0 $?
has "c99 on mid-range" "$c99" "$out"
out=$("$zorc" -Q --chip=12w621 --std=c99 -S t.c 2>&1); status "c99 baseline" 0 $?
has "c99 on baseline" "$c99" "$out"
out=$("$zorc" -Q --chip=16w1330 --std=c99 -S t.c 2>&1); status "c99 enhanced" 0 $?
lacks "c99 on enhanced" "(2049)" "$out"
out=$("$zorc" -Q --chip=16w724 --std=c99 --runtime=default,-clib -S t.c 2>&1); status "c99 without clib" 0 $?
lacks "c99 without clib" "(2049)" "$out"

# Profiling with a reentrant stack is told apart from the functions it misses.
out=$("$zorc" -Q --chip=16w1330 --runtime=default,+flp --stack=software -S t.c 2>&1); status "flp reentrant" 0 $?
has "profiling and a reentrant stack" "Function-level profiling not supported in reentrant functions" "$out"
out=$("$zorc" -Q --chip=16w1330 --runtime=default,+flp -S t.c 2>&1); status "flp compiled" 0 $?
lacks "profiling and a compiled stack" "reentrant functions" "$out"

# A debugger or programmer is told to the preprocessor.
for dbg in indel2:__RAVIK_INDEL2__ fulvor:__RAVIK_FULVOR__; do
  out=$("$zorc" -Q -V --chip=16w1330 --debugger=${dbg%%:*} -S t.c 2>&1); status "debugger ${dbg%%:*}" 0 $?
  has "debugger ${dbg%%:*} macro" "-D${dbg#*:}=1 " "$(printf '%s\n' "$out" | grep '/macrox @')"
done
out=$("$zorc" -Q -V --chip=16w1330 -S t.c 2>&1)
lacks "no debugger macro" "__RAVIK_" "$(printf '%s\n' "$out" | grep '/macrox @')"

exit $fail
