# Shared by the end-to-end scripts of stowr, weavel and burnix: the staged
# programs, the object maker, a scratch directory, and check helpers that
# count failures. Sourced, never run on its own.
set -u
bin=${QV_STAGE:?QV_STAGE not set}/zor/bin
stowr=$bin/stowr
weavel=$bin/weavel
burnix=$bin/burnix
parq=$bin/parq
mkobj=${QV_BINARY_DIR:?QV_BINARY_DIR not set}/objfmt/mkobj
here=$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fails=0
passes=0
pass() { passes=$((passes + 1)); }
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
# check NAME EXPECTED ACTUAL
check() { if [ "$2" = "$3" ]; then pass; else fail "$1"; diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | head -20 >&2; fi; }
# grepcheck NAME REGEX FILE
grepcheck() { if grep -Eq -- "$2" "$3"; then pass; else fail "$1: /$2/ not in $3"; head -20 "$3" >&2; fi; }
# obj FILE <<desc : compiles an object description read from standard input.
obj() { "$mkobj" - "$1" || fail "mkobj $1"; }
have() { command -v "$1" >/dev/null 2>&1; }
finish() {
  echo "$passes passed, $fails failed"
  [ "$fails" -eq 0 ]
}
