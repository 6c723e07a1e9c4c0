#!/usr/bin/env bash
# qvt against the driver stand-in: the choice of driver and of its debug
# build, the rewritten options, the extension table and its two fatal
# messages, the -E error file, where standard error points, the echo, the
# 65535/65536 command-line boundary and the command file, and the statuses.
. "$(dirname "$0")/lib.sh"
# A private copy of the installation whose drivers are the logging stand-in
# (the staged debug-build name still is), so the log shows what qvt passed.
mkdir "$work/qvt" && cp -r "$stage" "$work/qvt/"
inst=$work/qvt/$(basename "$stage")
cp "$stage/zor/bin/zorcd" "$inst/zor/bin/zorc"
cp "$stage/zor/bin/zorcd" "$inst/zor/bin/zorc18"
stage=$inst
qvt=$stage/bin/qvt
export QV_STANDIN_LOG=$work/log
unset QV_STANDIN_STATUS QV_STANDIN_SIGNAL QV_STANDIN_STDERR OBC_ERR_FORMAT OBC_WARN_FORMAT OBC_MSG_FORMAT
# run ARGS...: runs qvt from the work directory; sets out, err, rc and the
# driver's log (tool, then its arguments or command-file words).
run() {
  rm -f "$QV_STANDIN_LOG"
  (cd "$work" && "$qvt" "$@" >"$work/out" 2>"$work/err"); rc=$?
  out=$(cat "$work/out"); err=$(cat "$work/err")
  tool=$(sed -n 's/^tool //p' "$QV_STANDIN_LOG" 2>/dev/null)
  args=$(sed -n 's/^arg //p' "$QV_STANDIN_LOG" 2>/dev/null)
  words=$(sed -n 's/^word //p' "$QV_STANDIN_LOG" 2>/dev/null)
}
bin=$stage/zor/bin

# No arguments: zorc, nothing forwarded, the echo is the path and a blank.
run
check "bare tool" zorc "$tool"
check "bare argc" "argc 0" "$(grep '^argc' "$QV_STANDIN_LOG")"
check "bare echo" "$bin/zorc " "$out"
check "bare status" 0 "$rc"

printf '%s\n' '--chip=18f1 "a b"' '-v' >"$work/args.cmd"
# The choice of driver, a table: arguments | driver | forwarded arguments.
while IFS='|' read -r argv want_tool want_args; do
  eval "set -- $argv"
  run "$@"
  check "driver for [$argv]" "$want_tool" "$tool"
  check "arguments for [$argv]" "$(printf '%b' "$want_args")" "$args"
done <<'EOF'
--chip=18f1 --chip=16f84|zorc18|--chip=18f1\n--chip=16f84
--CHIP=18abc x.c|zorc18|--CHIP=18abc\nx.c
--chip=16f84 --chip=18f1|zorc18|--chip=16f84\n--chip=18f1
--chip=12a|zorc|--chip=12a
@args.cmd x|zorc18|--chip=18f1\na b\n-v\nx
--bins=debug --chip=18f1|zorc18d|--chip=18f1
--BINS=Debug|zorcd|
--bins=debug --bins=release|zorc|
--memorysummary dir --std=c99|zorc|--summary=+xml\n--summarydir=dir\n--std=c99
--memorysummary -q|zorc|--summary=+xml\n-q
--memorysummary @missing.cmd|zorc|--summary=+xml\n--summarydir=@missing.cmd
--memorysummary|zorc|--summary=+xml
--memorysummary --QVTCC dir|zorc|--summary=+xml\n--QVTCC\ndir
-V -Q --Ver --MemorySummary d|zorc|-V\n-Q\n--Ver\n--summary=+xml\n--summarydir=d
@missing.cmd x|zorc|@missing.cmd\nx
--plx|zorc|--ccmode=plx
--ext=plx --plx a|zorc|a\n--ccmode=plx
--ext=IAR a|zorc|a\n--ccmode=iar
--ext=qvt --ext=QVT a|zorc|a
--qvtcc -v -q --ver|zorc|--qvtcc\n-v\n-q\n--ver
-E|zorc|-E
-E+|zorc|-E
EOF

# Trace settings: the user's --qvdebug= word is replaced by the settings
# built for the driver, at the front.
run a --qvdebug=on,out:t.out,debug:zorc
case $args in --qvdebug=*on*$'\n'a) ;; *) fail "trace settings forwarded: $args";; esac
# ... and do not end a pending --memorysummary.
run --memorysummary --qvdebug=on,out:t.out dir
case $args in --qvdebug=*on*$'\n'--summary=+xml$'\n'--summarydir=dir) ;; *) fail "trace settings and a summary directory: $args";; esac

# Verbosity: on by default, -v raises it, -q and --ver silence the echo.
while IFS='|' read -r argv want; do
  eval "set -- $argv"
  run "$@"
  check "echo of [$argv]" "$want" "$out"
done <<EOF
-v a|$bin/zorc -v a
-q a|
--ver|
-q -v|$bin/zorc -q -v
EOF

# Extension errors: fatal, on standard output (standard error points there),
# status 1 and no driver run.
while IFS='|' read -r argv want; do
  eval "set -- $argv"
  run "$@"
  check "message of [$argv]" "$want" "$out"
  check "status of [$argv]" 1 "$rc"
  check "no driver for [$argv]" "" "$tool"
done <<'EOF'
--ext=plx --ext=iar|(1444) respecified C extension from "PLX" to "IAR" 
--plx --ext=Iar|(1444) respecified C extension from "PLX" to "IAR" 
--ext=|(1443) unknown --EXT sub-option ""
--ext=ansi|(1443) unknown --EXT sub-option "ansi"
EOF

# Statuses: a failing driver is error 908 and status 1; one ended by a
# signal is fatal 900 with its path.
QV_STANDIN_STATUS=3 run -q
check "908 text" "(908) exit status = 3" "$out"
check "908 status" 1 "$rc"
QV_STANDIN_SIGNAL=9 run -q
check "900 text" "(900) exec failed: $bin/zorc" "$out"
check "900 status" 1 "$rc"

# Standard error: the driver gets the one qvt was started with, qvt's own
# messages go to standard output.
run -q
check "driver's stderr" "stderr $work/err" "$(grep '^stderr' "$QV_STANDIN_LOG")"
check "driver's stdout" "stdout $work/out" "$(grep '^stdout' "$QV_STANDIN_LOG")"

# The -E error file: emptied once by qvt (named without "+"), the driver
# appends its own messages, then qvt appends 908. With "+" nothing is
# emptied. Lower-case -e is the same option.
for opt in -E -e; do
  echo stale >"$work/errs.txt"
  QV_STANDIN_STATUS=2 QV_STANDIN_STDERR="driver message" run -q "${opt}errs.txt"
  check "$opt forwarded" "$(printf '%s\n' -q -E+errs.txt)" "$args"
  check "$opt file" "$(printf '%s\n' 'driver message' '(908) exit status = 2')" "$(cat "$work/errs.txt")"
  check "$opt stdout" "" "$out"
  check "$opt status" 1 "$rc"
done
echo kept >"$work/errs.txt"
QV_STANDIN_STATUS=2 run -q -E+errs.txt
check "-E+ forwarded" "$(printf '%s\n' -q -E+errs.txt)" "$args"
check "-E+ file" "$(printf '%s\n' kept '(908) exit status = 2')" "$(cat "$work/errs.txt")"
# A later -E overrides an earlier one.
rm -f "$work/first.txt"
QV_STANDIN_STATUS=2 run -q -Efirst.txt -Esecond.txt
check "last -E wins" "(908) exit status = 2" "$(cat "$work/second.txt")"
check "earlier -E untouched" "absent" "$([ -e "$work/first.txt" ] && echo present || echo absent)"
# An error file that cannot be opened is fatal 141 on the inherited stream.
run -Enodir/errs.txt
check "141 status" 1 "$rc"
case $err in *"(141) can't open error file \"nodir/errs.txt\""*) ;; *) fail "141 text: $err";; esac

# The command-line boundary: path + blank + joined arguments of exactly
# 65535 characters runs directly, 65536 goes through a .cmd file whose
# words read back exactly. (qvt's own command line resolves backslash
# escapes and drops empty arguments, so the hostile arguments here are ones
# it forwards unchanged; the writer's own round trip is a unit test.)
path=$bin/zorc
pad() { head -c "$1" /dev/zero | tr '\0' x; }
# list_of LENGTH ARGS...: sets `list` to ARGS, 64 words of 1000 characters
# and a last word that makes the joined text LENGTH characters long.
list_of() {
  local want=$1 i; shift
  list=("$@"); for i in $(seq 64); do list+=("$(pad 1000)"); done
  local joined="${list[*]}"
  list+=("$(pad $((want - ${#joined} - 1)))")
}
n=$((65535 - ${#path} - 1))
list_of "$n" -q
joined="${list[*]}"; check "65535 length" "$n" "${#joined}"
run "${list[@]}"
check "65535 direct" "argc ${#list[@]}" "$(grep '^argc' "$QV_STANDIN_LOG")"
list_of $((n + 1)) -q 'a "b" c' '-DVERSION="1.0"' "it's" 'back\slash' 'trail\' "-DC=','" 'tail ' $'cr\r' "'single'" 'two  blanks'
joined="${list[*]}"; check "65536 length" $((n + 1)) "${#joined}"
run "${list[@]}"
check "65536 cmdfile" "argc 1" "$(grep '^argc' "$QV_STANDIN_LOG")"
case $(sed -n 's/^cmdfile //p' "$QV_STANDIN_LOG") in /tmp/qv???????.cmd) ;; *) fail "command file name";; esac
check "65536 words" "$(printf '%s\n' "${list[@]}")" "$words"
# An argument the command file cannot carry (a tab or line feed ends a word
# there) is refused rather than split: the command-line module's line names
# it on standard output, status 1, and the driver does not run.
for bad in $'tab\there' $'line\nfeed'; do
  list_of $((n + 1)) -q "$bad"
  run "${list[@]}"
  check "refused [$bad]" "1:qvt: fatal error: argument \"$bad\" holds a tab or line feed and cannot be written to a command file::" "$rc:$out:$err:$tool"
done
list_of $((n + 1)) -v
run "${list[@]}"
at=$(sed -n 's/^arg //p' "$QV_STANDIN_LOG")
check "bracketed echo" "$path $at [ ${list[*]} ]" "$out"
check "command file removed" "gone" "$([ -e "${at#@}" ] && echo left || echo gone)"

finish
