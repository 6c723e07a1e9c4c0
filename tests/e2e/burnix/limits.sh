#!/usr/bin/env bash
# burnix refuses data it cannot hold instead of writing part of it: a TEXT
# record that runs past the top of the 32-bit address space is fatal, with
# no image left behind as good; one that ends exactly at the top is kept.
source "$(dirname "$0")/../utils_lib.bash"

# case NAME ADDRESS HEX STATUS : one TEXT record, converted with -I.
run() {
  printf 'ident ZOR 3.11\ntext %s "" %s\nend\n' "$2" "$3" | "$mkobj" - "$1.obj" || fail "mkobj $1"
  "$burnix" -I "$1.obj" "$1.hex" 2> "$1.err"
  check "$1: status" "$4" $?
}
run past 0xFFFFFFF8 00112233445566778899AABBCCDDEEFF 1
grepcheck "past: message" '\(418\) image too big' past.err
check "past: no partial record of the run" "" "$(grep -s ':08FFF800' past.hex)"
run top 0xFFFFFFF0 00112233445566778899AABBCCDDEEFF 0
check "top: the 16 bytes up to the last address" ":10FFF00000112233445566778899AABBCCDDEEFF09" "$(grep ':10FFF000' top.hex)"
run one 0xFFFFFFFF AB 0
check "one: the last byte alone" ":01FFFF00AB56" "$(grep ':01FFFF00' one.hex)"
finish
