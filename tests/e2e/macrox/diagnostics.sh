#!/usr/bin/env bash
# Every numbered diagnostic of the directives, the macros, the evaluator and
# the options, each on a small source of its own: the message must appear,
# and the exit status must be 1 for errors and fatal messages, 0 otherwise.
. "$(dirname "$0")/../lib.sh"
mx=$zorbin/macrox
cd "$work"
mkdir -p inc; printf 'x\n' >inc/lower.h; printf '/* open\n' >inc/opencmt.h
fail=0; n=0
# case NUMBER STATUS "OPTIONS" 'SOURCE' (printf %b)
case_() {
  local num=$1 status=$2 opts=$3 text=$4
  n=$((n + 1))
  printf '%b' "$text" >t$n.c
  # shellcheck disable=SC2086
  "$mx" $opts t$n.c t$n.i 2>t$n.err </dev/null
  local rc=$?
  local pat="($num) "
  case $num in 1445) pat="#advisory: ";; 1446) pat="#info: ";; esac   # messages carry no number
  if ! grep -qF "$pat" t$n.err; then
    echo "FAIL ($num) not raised by case $n: $(printf '%b' "$text" | head -3 | tr '\n' '|' | cut -c 1-80) [$(echo $opts | cut -c 1-40)]"; head -c 600 t$n.err; fail=1
  elif [ "$rc" != "$status" ]; then
    echo "FAIL ($num) exit status $rc, expected $status (case $n)"; head -c 600 t$n.err; fail=1
  fi
}
# directives
case_ 100 1 "" '#if 1\nx\n'
case_ 101 1 "" '#if 1\n#else\n#else\n#endif\n'
case_ 101 1 "" '#if 0\n#else\n#elif 1\n#endif\n'
case_ 102 1 "" '#endif\n'
case_ 102 1 "" '#else\n'
case_ 102 1 "" '#elif 1\n'
case_ 103 1 "" '#error stop here\n'
case_ 104 1 "" '#assert 1 == 2\n'
case_ 105 1 "" '#endasm\n'
case_ 106 1 "" '#asm\n#asm\n#endasm\n'
case_ 107 0 "" '#frobnicate\n'
case_ 107 0 "" '#fi\n'
case_ 108 1 "" '#if\n#endif\n'
case_ 108 1 "" '#ifdef 3\n#endif\n'
case_ 109 1 "" '#include foo.h\n'
case_ 109 1 "" '#include "foo.h\n'
case_ 141 1 "" '#include "no/such/file.h"\n'
case_ 162 0 "" '#warning look out\n'
case_ 163 0 "" '#if 1\n#endif junk\n'
case_ 163 0 "" '#include "inc/lower.h" junk\n'
case_ 163 0 "" '#ident "x"\n'
case_ 164 0 "" '#include "inc/LOWER.H"\n'
case_ 165 0 "" '#include "inc/LOWER.H"\n'
case_ 180 0 "" '#include "inc/opencmt.h"\n*/\n'
case_ 1427 0 "--cmode=plx" '#include "inc/lower.h"\n'
case_ 1445 0 "" '#advisory note\n'
case_ 1446 0 "" '#info note\n'
# macros
case_ 111 0 "" '#define A 1\n#define A 2\n'
case_ 112 1 "" '#define 3\n'
case_ 112 1 "" '#define f(a,3) a\n'
case_ 113 1 "" '#define S "abc\nnext\n'
case_ 114 1 "" '#undef 3\n'
case_ 116 1 "" '#define f(x) x\nf(1, 2\n'
case_ 137 0 "" '#define f(x) x ## ;\n'
case_ 138 0 "" '#define f(x) x ## \001\n'
case_ 148 1 "" '#define f(a1,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11,a12,a13,a14,a15,a16,a17,a18,a19,a20,a21,a22,a23,a24,a25,a26,a27,a28,a29,a30,a31,a32) a1\n'
case_ 151 1 "" '#define f(x) x\nf(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32)\n'
case_ 169 1 "" '#define f(x) x ## ;\nf(a)\n'
case_ 171 0 "" '#define f(x) x\nf(1, 2)\n'
case_ 171 0 "" '#define f(x) x\nf()\n'
case_ 172 0 "" '#define f(x) #y\nf(1)\n'
# evaluator
case_ 117 1 "" '#if 1 2\n#endif\n'
case_ 118 1 "" "#if $(for i in $(seq 130); do printf '1 ? '; done)1\n#endif\n"
case_ 120 1 "" '#if 1 +\n#endif\n'
case_ 120 1 "" '#if 1 ? 2\n#endif\n'
case_ 121 1 "" "#if $(for i in $(seq 130); do printf '('; done)1\n#endif\n"
case_ 122 1 "" '#if (1\n#endif\n'
case_ 123 1 "" '#if 1 : 2\n#endif\n'
case_ 124 1 "" '#if 1, 2\n#endif\n'
case_ 125 1 "" '#if 1 \001 2\n#endif\n'
case_ 126 1 "" '#if "s"\n#endif\n'
case_ 127 1 "" '#if defined(\n#endif\n'
case_ 127 1 "" '#if defined(X\n#endif\n'
case_ 128 1 "" '#if 1 = 1\n#endif\n'
case_ 129 1 "" '#if 1 \\ 2\n#endif\n'
case_ 130 1 "" '#if sizeof(struct)\n#endif\n'
case_ 131 1 "" '#if sizeof(long double)\n#endif\n'
case_ 132 1 "" '#if sizeof(unsigned)\n#endif\n'
case_ 133 1 "" '#if sizeof(__int24 char) > 0\n#endif\n'
case_ 134 1 "" '#if sizeof int\n#endif\n'
case_ 134 1 "" '#if sizeof(int\n#endif\n'
case_ 174 0 "" "#if 'ab'\n#endif\n"
case_ 175 0 "" '#if 1 / 0\n#endif\n'
case_ 990 0 "" '#if 1 % 0\n#endif\n'
case_ 1486 0 "" '#if sizeof(char *)\n#endif\n'
case_ 2035 0 "" '#if sizeof(int)\n#endif\n'
# character input
case_ 139 1 "" 'a /* never closed\n'
case_ 179 0 "" '/* a /* b */\n'
case_ 1342 0 "" '#define A 1 \\  \n+2\nA\n'
case_ 1470 0 "" '??=define X 1\nX\n'
case_ 1471 0 "" 'int ab\0cd;\n'
# options
case_ 110 1 "extra" 'x\n'
case_ 166 0 "-S1,2" 'x\n'
case_ 167 0 "-S1,2,2,3,4,4,4,9,9" 'x\n'
case_ 168 1 "-Q" 'x\n'
case_ 177 0 "-UNEVER" 'x\n'
case_ 1447 0 "-Lgcc -Llist" 'x\n'
case_ 1448 1 "-L" 'x\n'
case_ 1449 1 "-Lmake" 'x\n'
# the limits
case_ 144 1 "" "$(for i in $(seq 32); do printf '#if 1\\n'; done)"
case_ 144 1 "" "#if 0\n$(for i in $(seq 31); do printf '#if 1\\n'; done)"
case_ 147 1 "$(for i in $(seq 256); do printf -- '-Id%d ' $i; done)" 'x\n'
case_ 146 1 "-I$(printf 'd%.0s' $(seq 32767))" '#include <x.h>\n'
case_ 153 1 "" "#define B $(printf 'x %.0s' $(seq 5200))\nB\n"
case_ 115 1 "" "#define f(x) x\n$(for i in $(seq 1001); do printf 'f('; done)1$(for i in $(seq 1001); do printf ')'; done)\n"
# Every message of a directive names the directive's line (line 2 unless
# given),
# also when the directive ended before what it needed, its newline read.
line_case() {
  printf 'x\n%b\nlast\n' "$2" >ln.c
  OBC_ERR_FORMAT='%l:%n' OBC_WARN_FORMAT='%l:%n' "$mx" -E1 ln.c /dev/null 2>ln.err
  local at=${3:-2}
  grep -qx "$at:$1" ln.err || { echo "FAIL ($1) not reported at line $at for: $2: $(cat ln.err)"; fail=1; }
}
line_case 108 '#if'
line_case 108 '#ifdef'
line_case 108 '#if 0\n#elif' 3
line_case 112 '#define'
line_case 114 '#undef'
line_case 109 '#include "open.h'
line_case 109 '#include'
line_case 141 '#include "no/such.h"'
line_case 103 '#error'
line_case 120 '#if 1 +'
# the echoed line is the directive's
printf 'x\n#if\n#endif\n' >echo.c
"$mx" echo.c /dev/null 2>echo.err
grep -qx '     2:	#if' echo.err || { echo "FAIL the echo of an #if without argument: $(cat echo.err)"; fail=1; }
[ $fail = 0 ] && echo "all $n diagnostics raised"
exit $fail
