#!/usr/bin/env bash
# Which inputs reach a linker script: neither driver takes a ".lkr" input
# today. zorc never does; zorc18 only under the former 18-family dialects,
# which it reverts (1374) before it classifies its inputs, so the script is
# an unknown source (fatal 894, nothing linked). While the options are read
# under such a dialect a named script still keeps --rom from the classes,
# with its line.
set -u
. "$(dirname "$0")/../lib.sh"
unset QV_STANDIN_STATUS QV_STANDIN_ONLY QV_STANDIN_SCENARIO QV_STANDIN_SIGNAL QV_STANDIN_STDERR
unset OBC_ERR_FORMAT OBC_WARN_FORMAT OBC_MSG_FORMAT QVT_OPTIONS
cd "$work" || exit 1
cp "$fixtures/reports/app.lkr" .
printf 'int x;\nvoid main(void) { x = 1; }\n' > m.c
# driver, chip, extra options (; between them, - for none), the 1374 count, the "ignored" line count
while read -r driver chip extra reverted ignored; do
  [ "$extra" = - ] && extra=
  extra=${extra//;/ }
  out=$("$zorbin/$driver" -Q --chip=$chip $extra m.c app.lkr 2>&1); rc=$?
  what="$driver ${extra:-plain}"
  check "$what: status" 1 "$rc"
  check "$what: unknown source" 1 "$(printf '%s\n' "$out" | grep -c '(894) unknown source file type "app.lkr"')"
  check "$what: dialect reverted" "$reverted" "$(printf '%s\n' "$out" | grep -c '(1374) the compiler feature "TOVAN compatibility mode"')"
  check "$what: --rom kept out" "$ignored" "$(printf '%s\n' "$out" | grep -c 'RAM/ROM option ignored, linker script in use')"
  check "$what: nothing linked" "" "$(ls m.hex m.obj 2>/dev/null)"
done <<'ROWS'
zorc 16w724 - 0 0
zorc 16w724 --ccmode=tovan 1 0
zorc18 18w2410 - 0 0
zorc18 18w2410 --ccmode=tovan 1 0
zorc18 18w2410 --ccmode=tovane;--rom=default,+4000-4fff 1 1
ROWS
finish
