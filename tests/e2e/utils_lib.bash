# Sourced by the end-to-end scripts of stowr, weavel and burnix, after the
# shared tests/e2e/lib.sh: the programs they run, the object maker, and the
# few checks of their own. The scripts work inside $work.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
stowr=$zorbin/stowr
weavel=$zorbin/weavel
burnix=$zorbin/burnix
parq=$zorbin/parq
mkobj=$builddir/objfmt/mkobj
cd "$work" || exit 1
# grepcheck NAME REGEX FILE: the file holds a line matching the regex.
grepcheck() { if grep -Eq -- "$2" "$3"; then pass; else fail "$1: /$2/ not in $3"; head -20 "$3" >&2; fi; }
# obj FILE <<desc : compiles an object description read from standard input.
obj() { "$mkobj" - "$1" || fail "mkobj $1"; }
# have TOOL: the standard tool is installed (checks that need it are skipped otherwise).
have() { command -v "$1" >/dev/null 2>&1; }
