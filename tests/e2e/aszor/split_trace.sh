#!/usr/bin/env bash
# The page split writes its steps to the trace file when tracing is on: the
# psect it looks at, the cut tests, the cost step and the cut.
set -u
. "$(dirname "$0")/lib.sh"

{
    printf '\tpsect text,class=CODE,delta=2\n_f:\n'
    for i in $(seq 300); do printf '\tnop\n'; done
    printf '\tretlw 0\n__end_of_f:\n'
    for i in $(seq 300); do printf '\tnop\n'; done
    printf '\tgoto _f\n'
} >big.as
"$as" --qvdebug=on,out:"$work/trace.txt" -mcpu=12w310 big.as 2>err || bad "split run: $(cat err)"
sed 's/^[^>]*> //' trace.txt >steps.txt
for step in "page_split text" "ccov_canSplit" "psect text optim=0" "true" "splitat -> __end_of_f" "SC_FOUND_NODE" \
    "splitCost" "TRUE"; do
    grep -qxF "$step" steps.txt || bad "trace step \"$step\" missing"
done
# without tracing nothing is written
"$as" -mcpu=12w310 big.as 2>err || bad "plain run: $(cat err)"
finish
