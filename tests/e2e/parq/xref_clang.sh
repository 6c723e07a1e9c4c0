#!/usr/bin/env bash
# The cross-reference file (-C) against the identifier tokens of a
# reference lexer: one "name line" record per identifier the lexer looks
# up, in order, on the C90 corpus. Skipped when the reference is not
# installed.
. "$(dirname "$0")/../lib.sh"
clang=/usr/bin/clang
if [ ! -x "$clang" ]; then
  echo "reference lexer $clang not installed: skipped"
  exit 77
fi
MX=$zorbin/macrox
P=$zorbin/parq
cd "$work" || exit 1
for src in "$fixtures"/parq/c90/*.c; do
  name=$(basename "$src" .c)
  "$MX" "$src" "$name.i" 2>/dev/null || { fail "$name: macrox"; continue; }
  "$P" "-C$name.crf" "$name.i" "$name.parq" strings.tmp 2>/dev/null
  grep -v '^[~#]' "$name.crf" > ours
  "$clang" -fsyntax-only -Xclang -dump-tokens "$name.i" 2>&1 |
    sed -nE "s/^identifier '([^']*)'.*:([0-9]+):[0-9]+>.*/\1 \2/p" > reference
  check "$name: identifier records" "$(cat reference)" "$(cat ours)"
  # each definition also has its "#name line" record
  grep -q '^#' "$name.crf" && pass || fail "$name: no definition records"
done
finish
