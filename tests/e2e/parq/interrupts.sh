#!/usr/bin/env bash
# Interrupt functions on every staged device: the interrupt sources and
# vector-table base of its description given as --irq and --ivtbase, as the
# driver passes them, and the canonical specifier text that reaches the
# attribute-set record; a device without sources takes no irq or base words.
. "$(dirname "$0")/../lib.sh"
P=$zorbin/parq
cd "$work" || exit 1

for ini in "$srcdir"/dat/ini/*.ini; do
  dev=$(basename "$ini" .ini)
  opts=()
  first= last=
  while IFS=, read -r name num _; do
    opts+=("--irq=$num,$name")
    [ -n "$first" ] || first=$name firstnum=$num
    last=$num
  done < <(sed -n 's/^INTSRC=//p' "$ini" | tr -d '\r')
  base=0
  if ivt=$(sed -n 's/^IVTBASE=//p' "$ini" | tr -d '\r') && [ -n "$ivt" ]; then
    IFS=, read -r _ lo _ hi _ up <<<"$ivt"
    base=$((16#$lo + (16#$hi << 8) + (16#$up << 16)))
    opts+=("--ivtbase=$base")
  fi
  printf 'void isr(void) __interrupt(high_priority irq(%s, %s)) { }\nvoid bad(void) __interrupt(irq(999)) { }\n' \
    "${first:-SRC}" "${last:-1}" > "$dev.c"
  "$P" "${opts[@]}" "$dev.c" "$dev.parq" > "$dev.out" 2>&1
  if [ -n "$first" ]; then
    # the two numbers ascending, each once
    nums=$(printf '%s\n%s\n' "$firstnum" "$last" | sort -n -u | tr '\n' ' ')
    want="[t T1 __interrupt high_priority irq ( ${nums}) base ( $base )  ]"
    grep -qxF "$want" "$dev.parq" && pass || fail "$dev: wanted $want: $(grep '^\[t' "$dev.parq")"
    grep -qF '(2008) unknown "irq" (999)' "$dev.out" && pass || fail "$dev: 999 is no source's: $(cat "$dev.out")"
    grep -qF '(2013)' "$dev.out" && fail "$dev: 2013 with sources" || pass
  else
    grep -qxF '[t T1 __interrupt high_priority  ]' "$dev.parq" && pass ||
      fail "$dev: no sources, no irq words: $(grep '^\[t' "$dev.parq")"
    grep -qF '(2013) argument "irq"' "$dev.out" && pass || fail "$dev: 2013 missing: $(cat "$dev.out")"
  fi
  grep -qxF '[v $root$_isr `(v ~T0 @X0 0 e ]' "$dev.parq" && pass || fail "$dev: isr is no root: $(cat "$dev.parq")"
  "$builddir/tests/tools/pcode/pcode_check" "$dev.parq" > /dev/null 2>&1 && pass || fail "$dev: p-code check"
done

finish
