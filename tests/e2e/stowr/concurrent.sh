#!/usr/bin/env bash
# Updates of one library at the same time (two builds adding to it, one
# deleting from it while another adds): each waits for the other, so every
# module lands and none is lost, many times over; and a run that only reads
# the library is never kept waiting by a lock.
source "$(dirname "$0")/../utils_lib.bash"

for m in a b c d; do
  obj $m.obj <<D
ident ZOR 3.11
psect text 0
text 0 text 3F00
sym _$m 0 text GLOBAL
end
D
done
names() { "$stowr" m "$1" | sed -n 's/^ \{16\}\([^ ].*\)/\1/p' | sort | tr '\n' ' '; }

# two additions to a library that does not exist yet, then to one that does
rounds=40
lost=0
for i in $(seq $rounds); do
  rm -f new.lib
  "$stowr" r new.lib a.obj & p1=$!
  "$stowr" r new.lib b.obj & p2=$!
  wait $p1; s1=$?; wait $p2; s2=$?
  [ "$s1$s2" = 00 ] && [ "$(names new.lib)" = "a.obj b.obj " ] || lost=$((lost + 1))
done
check "new library: every module of $rounds double runs" 0 "$lost"

lost=0
for i in $(seq $rounds); do
  rm -f old.lib
  "$stowr" r old.lib a.obj b.obj
  "$stowr" r old.lib c.obj & p1=$!
  "$stowr" d old.lib a.obj & p2=$!
  "$stowr" r old.lib d.obj & p3=$!
  wait $p1; s1=$?; wait $p2; s2=$?; wait $p3; s3=$?
  [ "$s1$s2$s3" = 000 ] && [ "$(names old.lib)" = "b.obj c.obj d.obj " ] || lost=$((lost + 1))
done
check "existing library: each of three updates kept, $rounds times" 0 "$lost"
check "no file is left beside the library" "a.obj b.obj c.obj d.obj new.lib old.lib" "$(ls | tr '\n' ' ' | sed 's/ $//')"

# the lock is an update's alone: listing a library while another run holds
# it returns at once
"$stowr" r held.lib a.obj
exec 9<.
flock -x 9
listing=$(timeout 5 "$stowr" m held.lib)
check "a listing while an update is held" "0 yes" "$? $(case $listing in *a.obj*) echo yes;; esac)"
timeout 2 "$stowr" r held.lib b.obj
check "an update waits for the holder" 124 "$?"
flock -u 9
exec 9<&-
check "the update held back did not touch the library" "a.obj " "$(names held.lib)"
finish
