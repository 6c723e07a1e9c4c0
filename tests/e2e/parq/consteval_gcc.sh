#!/usr/bin/env bash
# Constant evaluation against a host C compiler: random integer expressions
# as enumerator values, the parser's values (read from the "[c" records)
# against those printed by a host program built from the same expressions.
# The parser is given the host's type sizes, so that both evaluate at the
# same widths. Skipped when no host compiler is installed.
. "$(dirname "$0")/../lib.sh"
cc=/usr/bin/gcc
if [ ! -x "$cc" ]; then
  echo "host compiler $cc not installed: skipped"
  exit 77
fi
P=$zorbin/parq
cd "$work" || exit 1
python3 "$srcdir/tests/e2e/parq/consteval_gen.py" 400 "${CONSTEVAL_SEED:-20261227}" > exprs.txt
{
  i=0
  while IFS= read -r e; do
    echo "enum t$i { E$i = $e } v$i;"
    i=$((i + 1))
  done < exprs.txt
} > unit.c
{
  echo '#include <stdio.h>'
  echo 'int main(void) {'
  while IFS= read -r e; do echo "  printf(\"%lld\\n\", (long long)($e));"; done < exprs.txt
  echo '  return 0;'
  echo '}'
} > host.c
"$cc" -std=c99 -fwrapv -w -o host host.c || { fail "host program does not build"; finish; }
./host > want.txt
# sizes: char 1, short 2, int 4, long 8, long long 8, index 8, float 4, double 8, _Bool 1
expect_status 0 "$P" -Z1,2,4,8,8,8,4,8,1 unit.c unit.parq strings.tmp
grep -o '^\[c E[0-9]* -\?[0-9]*' unit.parq | sed 's/^\[c E[0-9]* //' > got.txt
if cmp -s want.txt got.txt; then
  pass
else
  fail "values differ from the host compiler's"
  paste -d '\n' exprs.txt want.txt got.txt | paste - - - | awk -F'\t' '$2 != $3' | head -10 >&2
fi
finish
