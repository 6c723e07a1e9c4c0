# Shared by the objfmt end-to-end scripts: the staged programs, the object
# maker, a scratch directory, and check helpers that count failures.
set -u
bin=${QV_STAGE:?QV_STAGE not set}/zor/bin
dump=$bin/dump
burnix=$bin/burnix
mkobj=${QV_BINARY_DIR:?QV_BINARY_DIR not set}/objfmt/mkobj
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fails=0
passes=0
pass() { passes=$((passes + 1)); }
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
# check NAME EXPECTED ACTUAL
check() { if [ "$2" = "$3" ]; then pass; else fail "$1"; diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | head -20 >&2; fi; }
# obj FILE <<desc : compiles a description read from standard input.
obj() { "$mkobj" - "$1" || fail "mkobj $1"; }
finish() {
  echo "$passes passed, $fails failed"
  [ "$fails" -eq 0 ]
}
