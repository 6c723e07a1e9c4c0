#!/usr/bin/env bash
# qvt-cc never reports success for a C source it did not read or that does
# not compile: through the staged installation, for a device of each Zor
# driver (the C99 front end) and for a Vexa device (the Vexa compiler), a
# missing source, a directory, a syntax error and a missing header each fail
# naming the file, with no image written, while a sound source (using the
# target's qualifiers) builds. The Vexa compiler writes the file asked for.
. "$(dirname "$0")/lib.sh"
unset QV_STANDIN_STATUS QV_STANDIN_ONLY QV_STANDIN_SCENARIO QV_STANDIN_SIGNAL QV_STANDIN_STDERR QV_STANDIN_HOSTCC
qvtcc=$stage/bin/qvt-cc
cd "$work" || exit 1
printf '#include <stdio.h>\nint count;\nint main(void) { count++; return 0; }\n' >ok.c
printf 'near int flag;\nvoid interrupt isr(void) { flag = 1; }\nint main(void) { return 0; }\n' >target.c
printf 'int main(void) { return undeclared; }\n' >syntax.c
# const is a qualifier the drivers name too, and stays C's own.
printf 'const int k = 1;\nint main(void) { k = 2; return 0; }\n' >constant.c
printf '#include "nothere.h"\nint main(void) { return 0; }\n' >header.c
mkdir folder.c
contains() {  # name, text wanted inside, actual
  case $3 in *"$2"*) pass ;; *) fail "$1: no [$2] in: $(printf '%s' "$3" | head -c 400)";; esac
}

# device | source | status (0, or 1 for a failure) | text the output holds
while IFS='|' read -r dev src want text; do
  [ -z "$dev" ] && continue
  stem=${src%.c}
  rm -f "$stem.hex"
  "$qvtcc" -mcpu="$dev" "$src" >out 2>&1
  rc=$?
  [ "$rc" = 0 ] && got=0 || got=1
  check "$dev $src: status" "$want" "$got"
  contains "$dev $src: output" "$text" "$(cat out)"
  if [ "$want" = 0 ]; then
    [ -s "$stem.hex" ] && pass || fail "$dev $src: no image"
  else
    [ -e "$stem.hex" ] && fail "$dev $src: an image for a failed source" || pass
  fi
done <<'EOF'
16w724|ok.c|0|Memory Summary
16w724|target.c|0|Memory Summary
16w724|nosuch.c|1|nosuch.c: No such file or directory
16w724|folder.c|1|folder.c: cannot be read
16w724|syntax.c|1|syntax.c:1:25: error: use of undeclared identifier 'undeclared'
16w724|header.c|1|'nothere.h' file not found
16w724|constant.c|1|const-qualified
18w2410|ok.c|0|Memory Summary
18w2410|syntax.c|1|syntax.c:1:25: error
18w2410|nosuch.c|1|nosuch.c: No such file or directory
EOF

# Without the host compiler that checks them, sources are not taken on trust.
QV_STANDIN_HOSTCC=$work/no-compiler "$qvtcc" -mcpu=16w724 ok.c >out 2>&1
check "no host compiler: status" 1 "$([ $? = 0 ] && echo 0 || echo 1)"
contains "no host compiler: message" "cannot be run: $work/no-compiler" "$(cat out)"

# The Vexa compiler: the output -o names (or the usual name), or a failure.
# args | status | the file it writes | its kind (the ELF type, 1 relocatable
# or 2 executable, for the Vexa machine 83; "text"; "none") | text of the output
while IFS='|' read -r args want file kind text; do
  [ -z "$args" ] && continue
  rm -f app a.out ok.o ok.s out.i
  eval "set -- $args"
  "$qvtcc" -mcpu=vexa8a16 "$@" >out 2>&1
  rc=$?
  [ "$rc" = 0 ] && got=0 || got=1
  check "vexa [$args]: status" "$want" "$got"
  [ -n "$text" ] && contains "vexa [$args]: output" "$text" "$(cat out)"
  case $kind in
    none) [ -z "$(ls app a.out ok.o ok.s out.i 2>/dev/null)" ] && pass || fail "vexa [$args]: an output of a failed compile" ;;
    text) grep -q . "$file" 2>/dev/null && pass || fail "vexa [$args]: no $file" ;;
    *) check "vexa [$args]: $file" "$kind 83" "$(od -An -tu2 -j16 -N4 "$file" 2>/dev/null | xargs)"
       readelf -h "$file" >/dev/null 2>&1 && pass || fail "vexa [$args]: readelf reads $file" ;;
  esac
done <<'EOF'
-o app ok.c|0|app|2|
ok.c|0|a.out|2|
-c ok.c|0|ok.o|1|
-S ok.c|0|ok.s|text|
-E ok.c -o out.i|0|out.i|text|
-o app nosuch.c|1||none|nosuch.c: No such file or directory
-c syntax.c|1||none|syntax.c:1:25: error
-o app|1||none|no input files
EOF
"$qvtcc" -mcpu=vexa8a16 -E ok.c -o out.i >/dev/null 2>&1
grep -q 'int count;' out.i && pass || fail "vexa -E: the preprocessed source"

finish
