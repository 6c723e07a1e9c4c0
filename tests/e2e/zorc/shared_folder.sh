#!/usr/bin/env bash
# Builds of different programs that run at the same time in one work folder
# (make -j): the startup module each keeps there has one name for all of
# them, so each takes its turn with it, and every image is the one the
# program gets when it is built alone, many times over.
. "$(dirname "$0")/../lib.sh"
cd "$work" || exit 1
unset QV_STANDIN_STATUS QV_STANDIN_SIGNAL QV_STANDIN_STDERR QV_STANDIN_SLEEP QV_STANDIN_ONLY QVT_OPTIONS
zorc=$zorbin/zorc
# program N: its chip (two kinds, so a startup module of the other kind
# would show in the image)
chip() { [ $(($1 % 2)) = 0 ] && echo 16w724 || echo 16w1330; }
for n in 1 2 3 4; do printf 'int main(void) { return %d; }\n' "$n" >"p$n.c"; done
mkdir ref
for n in 1 2 3 4; do
  "$zorc" -Q --chip="$(chip $n)" "p$n.c" -Op$n.hex >/dev/null 2>&1 && mv "p$n.hex" ref/ || fail "p$n alone"
done

rounds=6
bad=0
for _ in $(seq $rounds); do
  rm -f p?.hex
  for n in 1 2 3 4; do "$zorc" -Q --chip="$(chip $n)" "p$n.c" -Op$n.hex >"out$n" 2>&1 & done
  wait
  for n in 1 2 3 4; do cmp -s "p$n.hex" "ref/p$n.hex" || { bad=$((bad + 1)); head -3 "out$n" >&2; }; done
done
check "four builds at once in one folder, $rounds times: every image as built alone" 0 "$bad"
finish
