#!/usr/bin/env bash
# Benchmark (not a test): a whole build of the bundled example (the four
# assembler modules of examples/counter, preprocessed, assembled, linked
# and turned into Intel HEX), in paired runs:
#  1. zorc against the sum of the pass commands it runs, each run directly
#     with the response file zorc wrote: the driver's own share of a build;
#  2. zorc against an open 8-bit assembler and linker (sdcc's 8051
#     assembler and linker) on the same four modules written for that
#     processor, installed by this script when missing (needs root and apt).
# Prints the medians and the ratios.
# usage: bench/zorc_counter.sh [build-dir] [rounds]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-51}
. "$root/bench/paired.sh"
zorc=$build/stage/qvt/v2.32/zor/bin/zorc
[ -x "$zorc" ] || { echo "no staged zorc under $build"; exit 2; }
work=$(mktemp -d)
keep=()  # the response-file folders of the run that showed the commands
trap 'rm -rf "$work" "${keep[@]}"' EXIT
cd "$work"
cp "$root"/examples/counter/*.as "$root"/examples/counter/*.h .
args=(-Q -P --chip=16w724 --runtime=default,+no_startup -Mcounter.map -Ocounter.hex
      main.as table.as delay.as config.as)
build_zorc() { "$zorc" "${args[@]}"; }

# The pass commands: zorc -v shows each with its response file, which
# --nodel keeps.
"$zorc" -v --nodel "${args[@]}" >shown.txt 2>&1
progs=() rsps=()
while read -r prog rsp _; do
  progs+=("$prog") rsps+=("${rsp#@}")
  keep+=("$(dirname "${rsp#@}")")
done < <(grep -E '^/[^ ]+ @/' shown.txt)
[ ${#progs[@]} -gt 0 ] || { echo "zorc -v showed no pass commands"; exit 1; }
passes() {
  local i
  for ((i = 0; i < ${#progs[@]}; i++)); do "${progs[$i]}" "@${rsps[$i]}" || return 1; done
}
paired "$rounds" build_zorc -- passes
echo "zorc on the counter example: $med_a ms; its ${#progs[@]} pass commands run directly: $med_b ms; ratio $ratio"
echo "  passes: $(printf '%s\n' "${progs[@]}" | xargs -n1 basename | sort | uniq -c | awk '{ printf "%s %s, ", $1, $2 }' | sed 's/, $//')"

# The open assembler and linker.
if ! command -v sdas8051 >/dev/null || ! command -v sdld >/dev/null; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing sdcc for its 8051 assembler and linker"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends sdcc >/dev/null 2>&1 || true
  fi
fi
if ! command -v sdas8051 >/dev/null || ! command -v sdld >/dev/null; then
  echo "no open 8-bit assembler and linker here (sdcc's sdas8051 and sdld): comparison skipped"
  exit 0
fi
mkdir peer && cd peer
cat >main.asm <<'A'
; The main loop: counts from 0 to 7 over and over, shows each count's
; pattern (the table module) on port 1 and waits (the delay module).
	.module	main
	.globl	_main, _lookup, _delay
	.area	VECTOR	(ABS,CODE)
	.org	0x0000
	ljmp	_main
	.area	CSEG	(CODE)
_main:	mov	r7,#0
loop:	mov	a,r7
	anl	a,#7
	lcall	_lookup
	mov	0x90,a
	lcall	_delay
	inc	r7
	sjmp	loop
A
cat >table.asm <<'A'
; The pattern of each count, looked up from the accumulator.
	.module	table
	.globl	_lookup
	.area	CSEG	(CODE)
_lookup:
	inc	a
	movc	a,@a+pc
	ret
	.db	0x01,0x03,0x07,0x0F,0x1F,0x3F,0x7F,0xFF
A
cat >delay.asm <<'A'
; A busy wait of 256 x 256 loop turns.
	.module	delay
	.globl	_delay
	.area	CSEG	(CODE)
_delay:	mov	r6,#0
1$:	mov	r5,#0
2$:	djnz	r5,2$
	djnz	r6,1$
	ret
A
cat >config.asm <<'A'
; A configuration word at the top of the code space.
	.module	config
	.area	CONF	(ABS,CODE)
	.org	0x07FE
	.dw	0x3F72
A
build_peer() {
  local m
  for m in main table delay config; do sdas8051 -los "$m.asm" || return 1; done
  sdld -i counter.ihx main.rel table.rel delay.rel config.rel
}
build_peer >/dev/null 2>&1 || { echo "the 8051 build of the example failed"; build_peer; exit 1; }
cd "$work"
peer() { (cd peer && build_peer); }
paired "$rounds" build_zorc -- peer
echo "zorc on the counter example: $med_a ms; sdas8051 and sdld on the same four modules: $med_b ms; ratio $ratio"
echo "($(nproc) processors, $rounds rounds)"
