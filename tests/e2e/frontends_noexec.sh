#!/usr/bin/env bash
# -### (the driver's --noexec) through the staged front ends: every pass
# command the build would run is shown, one line each with the pass's path
# and its words in double quotes, and nothing is run or written; an object
# of an earlier build is left alone.
. "$(dirname "$0")/lib.sh"
unset QV_STANDIN_STATUS QV_STANDIN_ONLY QV_STANDIN_SCENARIO QV_STANDIN_SIGNAL QV_STANDIN_STDERR
export QV_STANDIN_LOG=$work/standin.log
bin=$(cd "$zorbin" && pwd)
mkdir -p "$work/run" && cd "$work/run" || exit 1
printf 'int main(void) { return 0; }\n' >main.c
cp "$srcdir/examples/blink.as" .
# shown ARGS...: the front end with -###; sets rc, the passes shown in order
# (shown_passes) and the files of the folder afterwards.
shown() {
  local prog=$1
  shift
  rm -f "$QV_STANDIN_LOG"
  "$prog" -### "$@" >"$work/out" 2>&1
  rc=$?
  shown_passes=$(sed -n "s|^ \"$bin/\([a-z0-9]*\)\" .*|\1|p" "$work/out" | tr '\n' ' ' | sed 's/ $//')
  left=$(ls | tr '\n' ' ')
}

# front end | device | source | the passes shown
while IFS='|' read -r prog dev src want; do
  [ -z "$prog" ] && continue
  before=$(ls | tr '\n' ' ')
  shown "$stage/$prog" -mcpu="$dev" "$src"
  check "$prog $src: status" 0 "$rc"
  check "$prog $src: passes shown" "$want" "$shown_passes"
  check "$prog $src: nothing written" "$before" "$left"
  check "$prog $src: no pass run" "" "$(grep '^tool ' "$QV_STANDIN_LOG" 2>/dev/null)"
done <<'EOF'
bin/qvt-cc|16w724|main.c|clang clang cgzor cgzor aszor aszor weldor aszor weldor burnix mergula travon
bin/qvt-cc|18w2410|main.c|clang cgzor18 cgzor18 aszor18 aszor18 weldor aszor18 weldor burnix mergula travon
bin/qvt-cc|16w724|blink.as|aszor weldor burnix mergula travon
zor-as/bin/zor-as|16w724|blink.as|aszor weldor burnix mergula travon
EOF

# Each line is the command as it would be run: the source and the response
# options are among the quoted words.
shown "$stage/bin/qvt-cc" -mcpu=16w724 main.c
grep -q "^ \"$bin/clang\" .* \"main.c\" " "$work/out" && pass || fail "the front end's line names the source"
grep -q "^ \"$bin/aszor\" \"-W-3\" \"--edf=" "$work/out" && pass || fail "shared options lead the assembler's line"

# For a Vexa device the Vexa compiler shows the compile and does nothing.
before=$(ls | tr '\n' ' ')
"$stage/bin/qvt-cc" -mcpu=vexa8a16 -### -o app main.c >"$work/out" 2>&1
check "vexa: status" 0 "$?"
check "vexa: the compile shown" 1 "$(grep -c '^ "vexa-gcc" .* "main.c" ' "$work/out")"
check "vexa: nothing written" "$before" "$(ls | tr '\n' ' ')"

# An object left by an earlier build stays as it was.
printf 'an earlier object\n' >blink.o
shown "$stage/bin/qvt-cc" -mcpu=16w724 blink.as
check "earlier object kept" "an earlier object" "$(cat blink.o)"

finish
