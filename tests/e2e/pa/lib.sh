# Shared by the vexa-pa end-to-end scripts: the staged programs, a private
# scratch directory, fixture objects and checks that count failures.
set -u
PA=$QV_STAGE/vexa/bin/vexa-pa
LD=$QV_STAGE/vexa/bin/vexa-ld
PAELF=$QV_BINARY_DIR/tests/tools/paelf/paelf
AR=/usr/bin/ar
READELF=/usr/bin/readelf
failures=0
checks=0
work=$(mktemp -d /tmp/pa_e2e_XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME STATUS COMMAND...: output in NAME.out and NAME.err
run() {
  local name=$1 want=$2
  shift 2
  "$@" >"$name.out" 2>"$name.err"
  local st=$?
  checks=$((checks + 1))
  [ "$st" = "$want" ] || fail "$name: status $st, expected $want (stderr: $(head -c 300 "$name.err"))"
}

# same FILE TEXT: the file holds exactly TEXT (pids of temporary names as P)
same() {
  checks=$((checks + 1))
  local got
  got=$(sed -E 's/__pa_temp_([0-9]+_)?[0-9]+/__pa_temp_\1P/g; s/@[0-9]+:/@N:/' "$1")
  [ "$got" = "$2" ] || fail "$1: got [$got], expected [$2]"
}

# has FILE PATTERN: a line of the file matches the extended regex
has() {
  checks=$((checks + 1))
  grep -Eq -- "$2" "$1" || fail "$1: no line matches [$2]"
}

# hasnt FILE PATTERN
hasnt() {
  checks=$((checks + 1))
  ! grep -Eq -- "$2" "$1" || fail "$1: a line matches [$2]"
}

no_temp_dirs() {
  checks=$((checks + 1))
  local left
  left=$(find . -maxdepth 3 -name '__pa_temp_*')
  [ -z "$left" ] || fail "$1: temporary directories left: $left"
}

# repeated NAME.o PREFIX: three functions PREFIX1..3 with one body of six
# instructions in common (worth outlining), each ended by a return
repeated() {
  cat >"$1.spec" <<SPEC
section .text flags=ax align=2
words e081 e092 0f89 e0a3 e0b4 0fab 9508
words e081 e092 0f89 e0a3 e0b4 0fab 9508
words e081 e092 0f89 e0a3 e0b4 0fab 9508
symbol ${2}1 .text 0 14
symbol ${2}2 .text 14 14
symbol ${2}3 .text 28 14
SPEC
  "$PAELF" "$1" "$1.spec" || fail "paelf $1"
}

# caller NAME.o CALLEE: main calls CALLEE
caller() {
  cat >"$1.spec" <<SPEC
section .text flags=ax align=2
words 940e 0000 9508
symbol main .text 0 6
symbol $2 - 0 0 type=notype
reloc .text 0 18 $2
SPEC
  "$PAELF" "$1" "$1.spec" || fail "paelf $1"
}

text_size() {
  local hex
  hex=$($READELF -S -W "$1" | sed -nE 's/.*\] \.text +PROGBITS +[0-9a-f]+ [0-9a-f]+ ([0-9a-f]+) .*/\1/p')
  printf '%d' "0x${hex:-0}"
}

finish() {
  echo "$((checks - failures)) passed, $failures failed"
  [ "$failures" -eq 0 ]
}
