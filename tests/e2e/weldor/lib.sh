# Shared by the linker stand-in's scripts: the staged programs, the object
# maker and a link helper; the scripts run in the work folder.
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
weldor=$zorbin/weldor
burnix=$zorbin/burnix
stowr=$zorbin/stowr
mkobj=$builddir/objfmt/mkobj
unset QV_STANDIN_STATUS QV_STANDIN_ONLY QV_STANDIN_SCENARIO
export QV_STANDIN_LOG=$work/standin.log
cd "$work" || exit 1
# obj FILE <<desc : compiles a description read from standard input.
obj() { "$mkobj" - "$1" || fail "mkobj $1"; }
# link WORDS... : writes the words one a line to a response file and runs
# the linker on it as the drivers do; its messages land in link.err.
link() {
  printf '%s\n' "$@" > link.cmd
  "$weldor" @link.cmd > link.out 2> link.err
}
# image HEX FROM COUNT : COUNT bytes of the image from byte FROM, as hex digits.
image() { srec_cat "$1" -intel -crop "$2" $(($2 + $3)) -offset -"$2" -o - -binary 2>/dev/null | xxd -p | tr -d '\n'; }
