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
# Processes a long script spreads its cases over (the test's PROCESSORS
# property tells ctest the same number).
test_jobs=${QV_TEST_JOBS:-4}
# workers N FUNC: runs `FUNC K N` for K = 0 .. N-1 at the same time, each in
# a folder of its own ($work/wK) with its standard output in $work/wK.out,
# and adds their passes and failures to this script's. FUNC takes its share
# of the cases (every Nth from the Kth) and reports with pass and fail.
workers() {
  local n=$1 fn=$2 k p f
  for ((k = 0; k < n; k++)); do
    (
      mkdir -p "$work/w$k" && cd "$work/w$k" || exit 1
      passes=0 fails=0
      "$fn" "$k" "$n" >"$work/w$k.out"
      echo "$passes $fails" >"$work/w$k.count"
    ) &
  done
  wait
  for ((k = 0; k < n; k++)); do
    if read -r p f <"$work/w$k.count" 2>/dev/null; then
      passes=$((passes + p)) fails=$((fails + f))
    else
      fail "$fn: worker $k of $n did not finish"
    fi
  done
}
