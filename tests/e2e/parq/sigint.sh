#!/usr/bin/env bash
# An interrupted parq removes both temporary files and exits with status 4.
. "$(dirname "$0")/../lib.sh"
P=$zorbin/parq
w=$work
on_exit() { exec 3>&- 2>/dev/null; }
cd "$w" || exit 1
# job control: background jobs of a script otherwise start with SIGINT
# ignored, and a program leaves an ignored signal ignored
set -m
mkfifo in.i
exec 3<>in.i             # a writer that never writes: parq waits for input
"$P" in.i out.parq "$w/strings.tmp" &
pid=$!
# wait until the two temporary files are open
for i in $(seq 1 100); do
  [ -e strings.tmp ] && [ "$(ls -l /proc/$pid/fd 2>/dev/null | grep -c '/tmp/qv')" -ge 1 ] && break
  sleep 0.05
done
body=$(ls -l /proc/$pid/fd 2>/dev/null | grep -o '/tmp/qv[^ ]*' | head -1)
[ -e strings.tmp ] || { echo "FAIL: string temporary file not made"; kill $pid; exit 1; }
[ -n "$body" ] && [ -e "$body" ] || { echo "FAIL: body temporary file not found"; kill $pid; exit 1; }
kill -INT $pid
wait $pid
st=$?
fail=0
[ $st -eq 4 ] || { echo "FAIL: status $st after SIGINT"; fail=1; }
[ ! -e strings.tmp ] || { echo "FAIL: string temporary file left"; fail=1; }
[ ! -e "$body" ] || { echo "FAIL: body temporary file $body left"; fail=1; }

# SIGTERM the same way
"$P" in.i out2.parq "$w/s2.tmp" &
pid=$!
for i in $(seq 1 100); do [ -e s2.tmp ] && break; sleep 0.05; done
[ -e s2.tmp ] || { echo "FAIL: string temporary file not made"; kill $pid; exit 1; }
sleep 0.1
kill -TERM $pid
wait $pid
st=$?
[ $st -eq 4 ] || { echo "FAIL: status $st after SIGTERM"; fail=1; }
[ ! -e s2.tmp ] || { echo "FAIL: string temporary file left after SIGTERM"; fail=1; }
exit $fail
