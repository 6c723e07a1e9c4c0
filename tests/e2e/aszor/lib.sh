# Shared by the aszor end-to-end scripts: the end-to-end library, the staged
# assembler and dump, and the checks the scripts write as `cmd || bad what`;
# the scripts run in the work folder and end with `finish`.
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bin=$zorbin
as=$bin/aszor
dump=$bin/dump
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$work" || exit 1
bad() { fail "$*"; }
# run EXPECTED-STATUS ARGS...: runs aszor, messages in err
run() { local want=$1; shift; "$as" "$@" >out 2>err </dev/null; local rc=$?; [ "$rc" = "$want" ] || { echo "status $rc, not $want: $*"; cat err; return 1; }; }
