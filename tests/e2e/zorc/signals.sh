#!/usr/bin/env bash
# zorc ended by a signal during a pass (an interrupt, a kill, a closed
# terminal or pipe): every catchable ending signal stops the pass too and
# leaves nothing behind, neither in the temporary folder nor in the work
# folder, and the run ends with the signal's number as its status. The
# temporary folder is a private one where the machine allows it, so that
# anything left there shows whoever left it.
set -u
# (a fresh /tmp would hide the tree itself when it lies under /tmp, as in a
# clone made there; then only the run's own folder is checked)
under_tmp() { case "$(realpath -m "$1")/" in /tmp/*) return 0 ;; esac; return 1; }
if [ -z "${QV_PRIVATE_TMP:-}" ] && ! under_tmp "$0" && ! under_tmp "${QV_STAGE:-/}" &&
   ! under_tmp "${QV_BINARY_DIR:-/}" && ! under_tmp "${QV_SOURCE_DIR:-/}" && unshare -m true 2>/dev/null; then
  exec env QV_PRIVATE_TMP=1 unshare -m bash -c 'mount -t tmpfs tmpfs /tmp && exec bash "$0" "$@"' "$0" "$@"
fi
. "$(dirname "$0")/../lib.sh"
zorc=$zorbin/zorc
cd "$work" || exit 1
export QV_STANDIN_LOG=$work/log
unset QV_STANDIN_STATUS QV_STANDIN_SIGNAL QV_STANDIN_STDERR QV_STANDIN_SCENARIO QVT_OPTIONS
[ -n "${QV_PRIVATE_TMP:-}" ] || echo "note: no private /tmp here; only the run's own folder is checked"
printf 'int main(void) { return 0; }\n' >t.c

# what is in the temporary folder besides this script's own work folder
others() { ls -A /tmp | grep -vxF "$(basename "$work")" | sort | tr '\n' ' '; }

# ends CMD SIG [TOOL]: CMD started with its code generator (TOOL, cgzor)
# sleeping, ended by SIG sent to CMD alone (a kill, or an IDE's stop button)
ends() {
  local cmd=$1 sig=$2 tool=${3:-cgzor} name="$1 $2"
  rm -rf run log && mkdir run && cd run || exit 1
  printf 'int main(void) { return 0; }\n' >t.c
  # (a background job of a shell without job control starts with SIGINT
  # ignored, which the driver honours)
  set -m
  # shellcheck disable=SC2086  # (the command's words)
  QV_STANDIN_ONLY=$tool QV_STANDIN_SLEEP=30 $cmd >../out 2>&1 &
  pid=$!
  set +m
  for _ in $(seq 200); do grep -qx "tool $tool" ../log 2>/dev/null && break; sleep 0.05; done
  grep -qx "tool $tool" ../log 2>/dev/null || { fail "$name: the code generator never ran: $(cat ../out)"; kill -KILL "$pid"; cd .. || exit 1; return; }
  private=$(dirname "$(sed -n 's/^cmdfile //p' ../log | tail -1)")
  start=$(date +%s)
  kill -"$sig" "$pid"
  wait "$pid"
  rc=$?
  check "$name: status is the signal's number" "$(kill -l "$sig")" "$rc"
  check "$name: the pass ended with the run" yes "$([ $(($(date +%s) - start)) -lt 20 ] && echo yes || echo no)"
  check "$name: the private folder is removed" no "$([ -e "$private" ] && echo yes || echo no)"
  # (the dependency files are the first stage's own outputs, kept by any run)
  check "$name: no intermediate left in the work folder" "" "$(ls | grep -vxE 't\.c|.*\.d' | tr '\n' ' ')"
  [ -z "${QV_PRIVATE_TMP:-}" ] || check "$name: nothing left in the temporary folder" "" "$(others)"
  cd .. || exit 1
}
for sig in TERM HUP QUIT PIPE INT; do ends "$zorc -Q --chip=16w724 t.c" "$sig"; done
# the front programs pass the signal on: the driver below them never runs on
for sig in TERM HUP; do
  ends "$stage/bin/qvt -Q --chip=16w724 t.c" "$sig"
  ends "$stage/bin/qvt-cc -mcpu=16w724 -std=c90 t.c" "$sig"
done
ends "$zorbin/zorc18 -Q --chip=18w2410 t.c" TERM cgzor18

# a hang-up ignored when the build started (nohup) stays ignored all the way
rm -rf run log && mkdir run && cd run || exit 1
printf 'int main(void) { return 0; }\n' >t.c
(trap '' HUP; QV_STANDIN_ONLY=cgzor QV_STANDIN_SLEEP=1 exec "$stage/bin/qvt-cc" -mcpu=16w724 -std=c90 t.c >../out 2>&1) &
pid=$!
for _ in $(seq 200); do grep -q '^tool cgzor' ../log 2>/dev/null && break; sleep 0.05; done
kill -HUP "$pid"
wait "$pid"
check "an ignored hang-up: the build goes on" "0 yes" "$? $([ -s t.hex ] && echo yes)"
cd .. || exit 1
finish
