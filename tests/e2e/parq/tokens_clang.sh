#!/usr/bin/env bash
# Token dumps of the parser's lexer against the reference lexer on the corpus
# of preprocessed files; the reference is only a yardstick here, and the test
# skips itself when it is not installed.
set -u
clang=/usr/bin/clang
if [ ! -x "$clang" ]; then
  echo "reference lexer $clang not installed: skipped"
  exit 77
fi
. "$(dirname "$0")/../lib.sh"
dump=$builddir/tests/unit/parq/parq_tokdump
corpus=$fixtures/parq/tokens
cp "$corpus"/*.i "$work"/
cd "$work" || exit 1
status=0
for f in *.i; do
  python3 "$srcdir/tests/e2e/parq/clang_tokens.py" "$clang" "$dump" "$f" || status=1
done
exit $status
