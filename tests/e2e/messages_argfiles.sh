#!/usr/bin/env bash
# Argument files through a staged program: quoting and escapes of command
# files, recursive @-files, the stop on a file that names itself, error 917
# for an over-long word; and where the catalogue comes from when the
# installation has none.
. "$(dirname "$0")/lib.sh"
prog=$zorbin/qvcall

# A command file as the front ends write it: one argument a line, blanks
# escaped and quoted, backslashes doubled, single quotes escaped (double
# quotes without white space are quote characters to the reader).
printf '%s\n' '"a\ b"' 'it\'"'"'s' 'back\\\\slash' 'say"hi"' "@$work/inner.cmd" '' 'tail ' >"$work/outer.cmd"
printf '%s\n' 'inner1' "@$work/outer.cmd" 'inner2' >"$work/inner.cmd"
got=$(cd "$work" && "$prog" argv first "@$work/outer.cmd" @ @missing.cmd 'x\ y' '' last)
want=$(printf '%s\n' '[first]' '[a b]' "[it's]" '[back\slash]' '[sayhi]' '[inner1]' "[@$work/outer.cmd]" \
  '[inner2]' '[tail]' '[@]' '[@missing.cmd]' '[x y]' '[last]' 'progname=qvcall trace=0')
check argv "$want" "$got"

# getargs alone: the splitting table of one command file.
printf '%s\n' 'a "b c" d\ e' "'say \"hi\"'" 'blank ' '' $'cr\r' $'tab"in\tside"' >"$work/split.txt"
got=$("$prog" getargs <"$work/split.txt" | od -c | tr -s ' ')
want=$(printf '%s\n' '[qvcall]' '[a]' '[b c]' '[d e]' '[say "hi"]' '[blank]' '[]' '[]' $'[cr\r]' '[tabin]' '[side]' | od -c | tr -s ' ')
check getargs "$want" "$got"

# A word of 3000 characters: error 917, the word cut to 2047 (a line of
# 2050 bytes with its brackets), the next line read normally.
{ printf 'w%.0s' $(seq 1 3000); printf ' rest\nnext\n'; } >"$work/long.txt"
"$prog" getargs <"$work/long.txt" >"$work/long.out" 2>"$work/long.err"
check long-917 '(917) argument too long' "$(cat "$work/long.err")"
check long-words "[qvcall] 2050 [next]" "$(sed -n 1p "$work/long.out") $(sed -n 2p "$work/long.out" | wc -c) $(sed -n 3p "$work/long.out")"

# A program installed without a catalogue falls back on its embedded copy,
# written to a temporary file that is gone after the run.
mkdir -p "$work/bare/bin" "$work/empty"
cp "$prog" "$work/bare/bin/"
cat_path=$(cd "$work/empty" && "$work/bare/bin/qvcall" catalogue)
case $cat_path in /tmp/qv???????) pass ;; *) fail "embedded copy path $cat_path" ;; esac
[ -e "$cat_path" ] && fail "embedded copy $cat_path left behind"
check embedded-count "$("$prog" count)" "$(cd "$work/empty" && "$work/bare/bin/qvcall" count)"
# ... and prefers a catalogue in the current directory over the copy
printf '917\tE\targument far too long\n' >"$work/empty/en_msgs.txt"
check cwd-catalogue '(917) argument far too long' "$(cd "$work/empty" && "$work/bare/bin/qvcall" raise 917 2>&1)"

check banner "$(printf '\nProduct:\tQVT\nComponent:\tqvcall\nVersion:\t2.32 \nBuild date:\tFeb  1 2021\nRelease:\t\nBuild number:\t20210201212658')" "$("$prog" banner)"
finish
