# Shared by the objfmt end-to-end scripts: the end-to-end library, the
# staged dump and burnix, and the object maker; the scripts run in the work
# folder.
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bin=$zorbin
dump=$bin/dump
burnix=$bin/burnix
mkobj=$builddir/objfmt/mkobj
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$work" || exit 1
# obj FILE <<desc : compiles a description read from standard input.
obj() { "$mkobj" - "$1" || fail "mkobj $1"; }
