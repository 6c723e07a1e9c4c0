# Sourced by the end-to-end scripts: the staged installation's paths, a
# private work directory removed at exit, and checks that count failures.
# A script sources it, runs its checks, and ends with `finish`:
#   . "$(dirname "$0")/lib.sh"          (or ../lib.sh from a sub-folder)
#   check "what" "$want" "$(prog args)"
#   finish
set -u
stage=${QV_STAGE:?QV_STAGE not set}
srcdir=${QV_SOURCE_DIR:?QV_SOURCE_DIR not set}
builddir=${QV_BINARY_DIR:?QV_BINARY_DIR not set}
zorbin=$stage/zor/bin
fixtures=$srcdir/tests/fixtures
work=$(mktemp -d) || exit 1
# A script that needs its own last steps defines on_exit; the work folder is
# removed after it.
on_exit() { :; }
trap 'on_exit; rm -rf "$work"' EXIT
fails=0
passes=0
pass() { passes=$((passes + 1)); }
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
# check NAME EXPECTED ACTUAL: the two texts are the same.
check() {
  if [ "$2" = "$3" ]; then pass; else fail "$1"; diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | head -20 >&2; fi
}
# check_file NAME EXPECTED-FILE ACTUAL-FILE: the two files hold the same bytes.
check_file() {
  if cmp -s "$2" "$3"; then pass; else fail "$1"; diff "$2" "$3" | head -20 >&2; fi
}
# expect_status STATUS COMMAND...: runs the command with its output in
# $work/out and $work/err; a status other than STATUS is a failure. Sets $rc.
expect_status() {
  local want=$1
  shift
  "$@" >"$work/out" 2>"$work/err"
  rc=$?
  if [ "$rc" = "$want" ]; then pass; else fail "$*: status $rc, wanted $want: $(head -c 300 "$work/err")"; fi
}
# finish: the count of checks, and the script's status.
finish() {
  echo "$passes passed, $fails failed"
  [ "$fails" -eq 0 ]
}
