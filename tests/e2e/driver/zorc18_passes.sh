#!/usr/bin/env bash
# zorc18 running its passes: every child started directly with one @
# argument naming a response file in the run's private directory, nothing of
# the run left behind (unless --nodel), the per-pass option files, a failing
# pass, a pass killed by a signal, and an interrupt during a pass.
set -u
driver_bin=${1:?path of the built zorc18}
stage=${QV_STAGE:?}
fail=0
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cp -r "$stage/.." "$work/inst" 2>/dev/null || cp -r "$(dirname "$stage")" "$work/inst"
bin=$(echo "$work"/inst/v*/zor/bin)
cp "$driver_bin" "$bin/zorc18"
zorc18=$bin/zorc18
export QV_STANDIN_LOG=$work/log
unset QV_STANDIN_STATUS QV_STANDIN_SIGNAL QV_STANDIN_STDERR QV_STANDIN_SLEEP QV_STANDIN_ONLY \
      QV_STANDIN_SCENARIO OBC_ERR_FORMAT OBC_WARN_FORMAT OBC_MSG_FORMAT QVT_OPTIONS
check() {  # name, wanted, actual
  if [ "$2" != "$3" ]; then echo "FAIL: $1"; diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | head -20 | cut -c1-200; fail=1; fi
}
has() {  # name, text, where
  case "$3" in *"$2"*) ;; *) echo "FAIL: $1: no \"$2\" in:"; printf '%s\n' "$3" | head -20; fail=1;; esac
}
lacks() {
  case "$3" in *"$2"*) echo "FAIL: $1: \"$2\" found"; fail=1;; esac
}
cd "$work"
printf 'int main(void) { return 0; }\n' > t.c
# run ARGS...: zorc18 from the work directory; sets out, rc, tools (the log's
# tool lines joined by blanks).
run() {
  rm -f "$QV_STANDIN_LOG"
  "$zorc18" -Q --chip=18w2410 "$@" >out 2>&1; rc=$?
  out=$(cat out)
  tools=$(sed -n 's/^tool //p' "$QV_STANDIN_LOG" 2>/dev/null | tr '\n' ' ')
}

# ---- a whole run under strace ------------------------------------------------
rm -f "$QV_STANDIN_LOG"
# (The leak checker of a sanitizer build cannot run under ptrace.)
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -qq -e trace=execve -e signal=none -o trace "$zorc18" -Q --chip=18w2410 t.c >out 2>&1; rc=$?
check "status" 0 "$rc"
check "passes" "cgzor18 cgzor18 aszor18 aszor18 weldor aszor18 weldor mergula travon " "$(sed -n 's/^tool //p' "$QV_STANDIN_LOG" | tr '\n' ' ')"
execs=$(grep -o 'execve("[^"]*", \[[^]]*\]' trace | grep -v 'zorc18"')
check "no shell" "" "$(printf '%s\n' "$execs" | grep -E '/(ba|da)?sh"')"
check "thirteen children" 13 "$(printf '%s\n' "$execs" | grep -c .)"
bad=$(printf '%s\n' "$execs" | grep -vE '\["[a-z0-9]+", "@/tmp/qv[^/"]+/[a-z0-9]+_qv[0-9]+\.cmd"\]$')
check "one @ argument in the private directory" "" "$bad"
rsp=$(printf '%s\n' "$execs" | sed -n '1s/.*"@\([^"]*\)".*/\1/p')
check "private directory removed" no "$( [ -e "$(dirname "$rsp")" ] && echo yes || echo no)"
check "no p-code left" no "$( [ -e t.parq ] && echo yes || echo no)"
has "response-file words" "word -o" "$(cat "$QV_STANDIN_LOG")"
lacks "protocol" "protocol-error" "$(cat "$QV_STANDIN_LOG")"

run --nodel t.c
rsp=$(sed -n 's/^cmdfile //p' "$QV_STANDIN_LOG" | head -1)
check "--nodel keeps the response file" yes "$( [ -f "$rsp" ] && echo yes || echo no)"
rm -rf "$(dirname "$rsp")" t.parq

# The shared options come first, in their order, for every pass but clang.
run --warn=-3 --errors=5 --msgdisable=1234 t.c
words=$(awk '/^tool cgzor18/{p=1} p&&/^word /{print} /^end/{p=0}' "$QV_STANDIN_LOG" | head -4 | sed 's/^word //')
check "shared options" "-W-3
--edf=$(sed -n 's/^word --edf=//p' "$QV_STANDIN_LOG" | head -1)
--msgdisable=1234
--emax=5" "$words"
has "catalogue path" "en_msgs.txt" "$words"
run --std=c99 --warn=-3 --errors=5 t.c
check "clang has none" "-U__GNUC__" "$(awk '/^tool clang/{p=1} p&&/^word /{print; exit}' "$QV_STANDIN_LOG" | sed 's/^word //')"

# The stand-ins hold the driver to the protocol, and write the linker's files.
rm -f "$QV_STANDIN_LOG"
"$bin/weldor" a b >/dev/null 2>&1; rc=$?
check "protocol: status" 2 "$rc"
has "protocol: logged" "protocol-error" "$(cat "$QV_STANDIN_LOG")"
printf -- '-h+%s\n--cmf=%s\n' "$work/l.sym" "$work/l.cmf" > l.cmd
"$bin/weldor" @l.cmd; rc=$?
check "linker files" "0 %CMF %segments" "$rc $(head -1 l.cmf) $(grep -m1 '^%' l.sym)"
check "CMF sections in order" "%CMF %PSECTS %UNUSED %LINETAB %SYMTAB %SPLITSTAB %DABS %SEGMENTS %NOTES" \
  "$(grep '^%' l.cmf | tr '\n' ' ' | sed 's/ $//')"

# ---- per-pass option files -------------------------------------------------------
run t.c
# (The stack's range comes from the previous link's free memory, so a run
# that links nothing has none: it is left out of the comparison.)
final_classes=$(awk '/^tool weldor/{p=1; w=""} p&&/^word -[Ap]/{w=w substr($0, 6) "\n"} /^end/{p=0} END{printf "%s", w}' "$QV_STANDIN_LOG" | grep -v '^-ASTACK=')
run --getoption=weldor,linkopts t.c
check "getoption status" 0 "$rc"
check "getoption runs no pass" "" "$tools"
check "getoption file: the final link's class options" "$final_classes" "$(grep -v '^-ASTACK=' linkopts 2>/dev/null)"
printf -- '-ACODE=0-3FFFh\n-Nextra\n' > setopts
run --setoption=weldor,setopts t.c
check "setoption status" 0 "$rc"
check "setoption replaces, then removes" "-ACODE=0-3FFFh
-Nextra
startup.obj
t.obj" "$(awk '/^tool weldor/{p=1; w=""} p&&/^word /{w=w substr($0, 6) "\n"} /^end/{p=0} END{printf "%s", w}' "$QV_STANDIN_LOG" | sed -n '/^-ver=/,$p' | sed 1d)"
run --setoption=travon,off t.c
check "off skips the pass" "cgzor18 cgzor18 aszor18 aszor18 weldor aszor18 weldor mergula " "$tools"
check "off status" 0 "$rc"

# ---- failing passes -------------------------------------------------------------------
QV_STANDIN_ONLY=cgzor18 QV_STANDIN_STATUS=2 run t.c
check "failed pass status" 1 "$rc"
has "failed pass message" "(908) exit status = 2" "$out"
check "nothing after the failure" "cgzor18 " "$tools"
QV_STANDIN_ONLY=cgzor18 QV_STANDIN_STATUS=2 run --errformat=%n:%s t.c
lacks "formats in use: no 908" "908" "$out"
check "formats in use: status" 1 "$rc"
QV_STANDIN_ONLY=aszor18 QV_STANDIN_SIGNAL=9 run t.c
check "killed pass status" 1 "$rc"
has "killed pass line" "aszor18: signal 9" "$out"
has "killed pass message" "(908) exit status = 137" "$out"
mv "$bin/cgzor18" "$bin/cgzor18.saved"
run t.c
mv "$bin/cgzor18.saved" "$bin/cgzor18"
check "missing pass status" 1 "$rc"
has "missing pass" "(900) exec failed: $bin/cgzor18" "$out"

# ---- the code generator's metadata comes back through the reader ----------------
mkdir -p scen && printf 'not metadata' > scen/cgzor18.dat
QV_STANDIN_SCENARIO=$work/scen run t.c
check "bad metadata status" 1 "$rc"
has "bad metadata" "(414) read error on \"metadata file (" "$out"
check "stops after the code generator" "cgzor18 " "$tools"
printf '; scenario assembly\n' > scen/cgzor18.out; rm scen/cgzor18.dat
QV_STANDIN_SCENARIO=$work/scen run -S --nodel t.c
check "-S: the generated code still goes through the assembler (asm optimisation is on)" "cgzor18 cgzor18 aszor18 " "$tools"
check "the scenario replaces the output" "; scenario assembly" "$(cat t.as 2>/dev/null)"
rm -rf "$(dirname "$(sed -n 's/^cmdfile //p' "$QV_STANDIN_LOG" | head -1)")" t.parq t.pre scen

# ---- start-up and exit -------------------------------------------------------------
run --time t.c
times=$(printf '%s\n' "$out" | sed -n '/^Compilation stage times:/,$p')
check "stage times" "Compilation stage times:
Preprocessor|Parser|Code generator|Assembler|Linker|Output file conversion|TOTAL" "$(printf '%s\n' "$times" | head -1)
$(printf '%s\n' "$times" | sed 1d | sed 's/ *[0-9.]*\( secs\)\?$//' | paste -sd'|')"
has "total in seconds" "secs" "$(printf '%s\n' "$out" | tail -1)"
"$zorc18" --ver >out 2>&1; rc=$?
check "--ver status" 0 "$rc"
has "banner" "Korvel Ravik QVT C Compiler V2.32" "$(cat out)"
has "part support version" "Part Support Version: " "$(cat out)"
"$zorc18" --setup=/nonexistent-dir >out 2>&1; rc=$?
check "--setup failure status" 8 "$rc"
has "--setup failure" "Directory \"/nonexistent-dir\" does not exist." "$(cat out)"
has "--setup failure 883" "(883) Setup failed." "$(cat out)"
"$zorc18" -Q --setup="$work" >out 2>&1; rc=$?
check "--setup status" 0 "$rc"
has "--setup success" "setup succeeded" "$(cat out)"
"$zorc18" -Q --info=builtins >out 2>&1; rc=$?
check "--info without a chip" 0 "$rc"
has "--info lists the builtins" "__builtin_memcpy" "$(cat out)"
"$zorc18" -Q --chip=18w2410 >out 2>&1; rc=$?
check "no inputs status" 1 "$rc"
has "no inputs" "(939) no file arguments" "$(cat out)"
run --echo t.c
has "echo" "Command line:
-Q
--chip=18w2410
--echo
t.c" "$out"
run -C t.c
check "-C stops after the objects" "cgzor18 cgzor18 aszor18 " "$tools"
check "-C keeps the object" yes "$( [ -f t.obj ] && echo yes || echo no)"
rm -f t.obj

# A user's range that lies partly outside the device: the part is dropped, and said.
run --ram=default,+280-3FF --getoption=weldor,x t.c
check "partly outside: status" 0 "$rc"
has "partly outside: told" "--ram range 280-3FF lies partly outside the device's memory" "$out"
run --ram=default,+F000-F0FF --getoption=weldor,x t.c
has "wholly outside" "(1054) additional RAM range out of bounds" "$out"

# ---- an interrupt during a pass ------------------------------------------------------
# (A background job of a shell without job control starts with SIGINT
# ignored, which the driver honours; with job control it does not.)
rm -f "$QV_STANDIN_LOG"
set -m
QV_STANDIN_ONLY=cgzor18 QV_STANDIN_SLEEP=20 "$zorc18" -Q --chip=18w2410 t.c >out 2>&1 &
pid=$!
set +m
for _ in $(seq 100); do grep -q '^tool cgzor18' "$QV_STANDIN_LOG" 2>/dev/null && break; sleep 0.1; done
rsp=$(sed -n 's/^cmdfile //p' "$QV_STANDIN_LOG" | tail -1)
kill -INT "$pid"
start=$(date +%s)
wait "$pid"; rc=$?
check "interrupt status" 2 "$rc"
check "the pass was interrupted too" yes "$( [ $(( $(date +%s) - start )) -lt 10 ] && echo yes || echo no)"
check "interrupt removes the private directory" no "$( [ -e "$(dirname "$rsp")" ] && echo yes || echo no)"
check "interrupt removes the p-code" no "$( [ -e t.parq ] && echo yes || echo no)"
exit $fail
