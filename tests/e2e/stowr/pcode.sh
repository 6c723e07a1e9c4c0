#!/usr/bin/env bash
# p-code libraries: the public names stowr finds in p-code are the names the
# C defines (as a host compiler's nm sees them, with the leading "_"), the
# shroud hides the body but not the signature line, and extraction undoes it.
source "$(dirname "$0")/../utils_lib.bash"

cat > m.c <<'C'
int counter = 5;
int table[4];
static int hidden = 3;
extern int elsewhere;
int add(int a, int b) { return a + b; }
static int helper(void) { return hidden; }
char *name = "x";
int twice(int v) { return add(v, v) + helper() + elsewhere; }
C
gcc -E -P m.c -o m.i && "$parq" m.i m.parq 2>/dev/null
[ -s m.parq ] || fail "parq made no p-code"

"$stowr" r m.lpp m.parq
check "r: status" 0 $?
ours=$("$stowr" s m.lpp | sed -n 's/^ \{16\}D //p' | sort)
if have nm; then
  gcc -fno-common -c m.c -o m.o
  theirs=$(nm -g --defined-only m.o | awk '{print "_" $3}' | sort)
  check "the defined names are the compiler's" "$theirs" "$ours"
else
  check "the defined names" "_add _counter _name _table _twice" "$(echo $ours)"
fi

# The stored module: the first line in clear, the rest not.
body=$(( $(stat -c %s m.lpp) - $(stat -c %s m.parq) ))
tail -c +$((body + 1)) m.lpp > stored
check "the signature line is stored in clear" "$(head -1 m.parq)" "$(head -1 stored)"
check "the body is not" 1 "$(cmp -s stored m.parq; echo $?)"
check "no declaration is readable" 0 "$(grep -c '^\[v' stored)"
mkdir x u
(cd x && "$stowr" x ../m.lpp) && cmp -s x/m.parq m.parq
check "x: the shroud is undone" 0 $?
(cd u && "$stowr" -u x ../m.lpp) && cmp -s u/m.parq stored
check "x after -u: the stored bytes" 0 $?

# An object in a p-code library is stored as it is.
obj o.obj <<'D'
ident ZOR 3.11
sym _o 0 text GLOBAL
end
D
"$stowr" r m.lpp o.obj && mkdir xo && (cd xo && "$stowr" x ../m.lpp o.obj) && cmp -s xo/o.obj o.obj
check "an object module in a p-code library is not shrouded" 0 $?
check "it is still at the end, unchanged" 0 "$(cmp -s <(tail -c "$(stat -c %s o.obj)" m.lpp) o.obj; echo $?)"

# .a is a p-code library by its arguments or by its content.
"$stowr" r m.a m.parq && cp m.a n.a
check ".a with a .parq argument is shrouded" 1 "$(cmp -s <(tail -c "$(stat -c %s m.parq)" m.a) m.parq; echo $?)"
mkdir xa && (cd xa && "$stowr" x ../n.a) && cmp -s xa/m.parq m.parq
check ".a holding p-code is read as a p-code library" 0 $?

# Which declarations count: definitions, "$" names, and an external whose
# initialiser follows.
cat > hand.parq <<'P'
Version 3.2 OMBREL Software Intermediate Code
[v _def `i ~T0 @X0 1 e ]
[v _arr `i ~T0 @X0 -> 4 `i e ]
[v _ext `i ~T0 @X0 0 e ]
[v $lab `i ~T0 @X0 0 e ]
[v _stat `i ~T0 @X0 1 s ]
[v _later `i ~T0 @X0 0 e ]
[i _later
-> 1 `i
]
[v _short `i ~T0 ]
P
"$stowr" r hand.lpp hand.parq
check "p-code scan" "\$lab _arr _def _later" "$("$stowr" s hand.lpp | sed -n 's/^ \{16\}D //p' | sort | tr '\n' ' ' | sed 's/ $//')"
printf 'Version 3.2 OMBREL Software Intermediate Code\n[v _s `i ~T0 @X0 1 s ]\n' > none.parq
check "a p-code module without definitions warns" "module none.parq defines no symbols (warning)" "$("$stowr" r hand.lpp none.parq 2>&1)"
finish
