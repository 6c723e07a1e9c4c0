#!/usr/bin/env bash
# The message engine in a staged program, with the installation's catalogue:
# line forms, the error limit, the disable list, and a message file (--edf)
# that tries to change what arguments a message reads.
. "$(dirname "$0")/lib.sh"
prog=$zorbin/qvcall

# expect NAME STATUS EXPECTED-OUTPUT-FILE -- command...
expect() {
  local name=$1 status=$2 want=$3; shift 4
  "$@" >"$work/out" 2>&1
  local st=$?
  if [ "$st" != "$status" ] || ! cmp -s "$work/out" "$want"; then
    fail "$name (status $st, wanted $status)"; diff "$want" "$work/out" | head -20
  else
    pass
  fi
}

# Plain and formatted lines of an error, a warning and a message.
cat >"$work/forms.in" <<'S'
raise 917
raise 107 s:pragma
raise 881
loc main.c 12
raise 917
raise 107 s:pragma
raise 881
noline 917
formats 1
raise 917
raise 107 s:pragma
raise 881
setformats %a:%n:%l:%c -
raise 917
counts
S
printf '%s\n' '(917) argument too long' '(107) illegal # directive "pragma" (warning)' 'setup succeeded' \
  'main.c: 12: (917) argument too long' 'main.c: 12: (107) illegal # directive "pragma" (warning)' \
  'main.c: 12: setup succeeded' 'Non line specific message: (917) argument too long' \
  'main.c: 12: (917) argument too long (error)' 'main.c: 12: (107) illegal # directive "pragma" (warning)' \
  'main.c: 12: setup succeeded' 'qvcall:917:12:' 'errors=5 warnings=3 failed=1' >"$work/forms.want"
expect forms 1 "$work/forms.want" -- env -u OBC_ERR_FORMAT -u OBC_WARN_FORMAT -u OBC_MSG_FORMAT "$prog" script <"$work/forms.in"

# The environment's formats win over the program's.
printf 'formats 1\nsetformats E%%n W%%n M%%n\nraise 917\nraise 107 s:x\nraise 881\n' >"$work/env.in"
printf '%s\n' 'env917' 'W107' 'env-msg' >"$work/env.want"
expect env-formats 1 "$work/env.want" -- env -u OBC_WARN_FORMAT OBC_ERR_FORMAT='env%n' OBC_MSG_FORMAT='env-msg' "$prog" script <"$work/env.in"

# The 21st error ends the program through cleanup with "too many errors".
for i in $(seq 1 25); do echo "raise 917"; done >"$work/limit.in"
{ for i in $(seq 1 20); do echo '(917) argument too long'; done; echo 'too many errors (21)'; echo '[cleanup 1]'; } >"$work/limit.want"
expect limit 1 "$work/limit.want" -- "$prog" script <"$work/limit.in"
printf 'limit 0\nraise 107 s:a\nraise 917\nraise 917\n' >"$work/limit0.in"
printf '%s\n' '(107) illegal # directive "a" (warning)' 'too many errors (1)' '[cleanup 1]' >"$work/limit0.want"
expect limit-0 1 "$work/limit0.want" -- "$prog" script <"$work/limit0.in"

# Disable list: a number silences a warning but not an error; ":off" the
# error too; never a fatal message; a leading 0 disables every warning.
printf 'disable 107,917\nraise 107 s:a\nraise 917\ndisable 917:off\nraise 917\ncounts\ndisable 141:off\nraise 141 s:input s:x.c\n' >"$work/dis.in"
printf '%s\n' '(917) argument too long' 'errors=1 warnings=0 failed=1' '(141) can'"'"'t open input file "x.c": ' '[cleanup 1]' >"$work/dis.want"
expect disable 1 "$work/dis.want" -- "$prog" script <"$work/dis.in"
printf 'disable 0,917:off\nraise 107 s:a\nraise 881\nraise 917\n' >"$work/dis0.in"
printf '%s\n' '(917) argument too long' >"$work/dis0.want"
expect disable-0 1 "$work/dis0.want" -- "$prog" script <"$work/dis0.in"

# A hostile message file: texts whose conversions differ from the built-in
# ones (swapped, extra, %n, positional, a "% s" hidden in "100% sure", an
# over-long line whose second piece looks like an entry) are not taken;
# matching texts are; kinds never change; numbers it adds are dropped.
long=$(printf 'x%.0s' $(seq 1 249))
{
  printf '141\tF\t%%n%%n%%s%%s%%s%%s\n'
  printf '107\t0\tdirective %%d\n'
  printf '3\tM\tmalformed %%s%%s%%s%%s%%s%%s%%s%%s\n'
  printf '940\tM\t%%2$lX then %%1$d\n'
  printf '917\tE\t100%% sure\n'
  printf '881\tM\t%s111\tE\t%%n%%s\n' "$long"
  printf '137\tE\tGerman "%%c" after ##, kind stays a warning\n'
  printf '9999\tF\tnot a built-in number\n'
} >"$work/hostile.txt"
cat >"$work/hostile.in" <<S
edf $work/hostile.txt
raise 107 s:pragma
raise 3
raise 881
raise 940 i:16 l:255 l:4096
raise 917
raise 111 s:M s:f.c i:3
raise 137 i:65
raise 9999
counts
raise 141 s:input s:x.c
S
{
  echo 'edf=1'
  echo '(107) illegal # directive "pragma" (warning)'
  echo 'malformed error information on line * in file *'
  echo "$long"
  echo '16-bit checksum FF placed at 1000'
  echo '(917) argument too long'
  echo '(111) redefining preprocessor macro "M" (f.c: 3) (warning)'
  echo '(137) German "A" after ##, kind stays a warning (warning)'
  echo '(9999) An error, warning or message was generated, but no description is available'
  echo 'errors=2 warnings=3 failed=1'
  echo '(141) can'"'"'t open input file "x.c": '
  echo '[cleanup 1]'
} >"$work/hostile.want"
expect hostile-edf 1 "$work/hostile.want" -- "$prog" script <"$work/hostile.in"

# The same file installed as the catalogue: it decides kinds, but a fatal
# message stays fatal and texts still need the built-in conversions.
mkdir -p "$work/inst/zor/bin" "$work/inst/zor/dat"
cp "$prog" "$work/inst/zor/bin/"
{ cat "$QV_STAGE/zor/dat/en_msgs.txt"; printf '296\t0\tout of memory, demoted\n917\t0\ttoo long %%s\n'; } >"$work/inst/zor/dat/en_msgs.txt"
printf 'raise 917\ncounts\nraise 296\n' >"$work/inst.in"
printf '%s\n' '(917) argument too long (warning)' 'errors=0 warnings=1 failed=0' '(296) out of memory, demoted' '[cleanup 1]' >"$work/inst.want"
expect installed 1 "$work/inst.want" -- "$work/inst/zor/bin/qvcall" script <"$work/inst.in"

finish
