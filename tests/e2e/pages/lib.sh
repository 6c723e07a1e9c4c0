# Shared by the page scripts: the staged zorc, the simulator, and a build
# the way a user builds assembly sources for the 16W724.
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
zorc=$zorbin/zorc
zorsim=$builddir/tests/tools/zorsim/zorsim
pages=$fixtures/pages
unset QV_STANDIN_STATUS QV_STANDIN_ONLY QV_STANDIN_SCENARIO QV_STANDIN_SIGNAL QV_STANDIN_STDERR
cd "$work" || exit 1
# build IMAGE OPTIONS-AND-SOURCES...: zorc for the 16W724 without the C
# runtime's startup module; its messages (the driver's and its passes', on
# either stream) in build.err, the memory summary left out.
build() {
  local out=$1 rc
  shift
  "$zorc" -Q --chip=16w724 --runtime=default,+no_startup -O"$out" "$@" >build.out 2>&1
  rc=$?
  sed '/^$/d; /^Memory Summary:/d; /^    [A-Z][a-zA-Z ]* *used /d; /^    Data stack space/d' build.out >build.err
  return $rc
}
# word HEX WORD-ADDRESS: the 14-bit word of the image there, as 4 hex digits.
word() {
  srec_cat "$1" -intel -crop $(($2 * 2)) $(($2 * 2 + 2)) -offset -$(($2 * 2)) -o - -binary 2>/dev/null |
    xxd -p | sed 's/\(..\)\(..\)/\2\1/' | tr a-f A-F
}
