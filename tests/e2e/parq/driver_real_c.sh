#!/usr/bin/env bash
# The parser's faults on real C, seen the way users meet them: through the
# drivers' first pass (zorc and zorc18 --pass1), several modules at once.
# Units the parser once crashed on, or refused although they are C90, now
# make p-code that the checker reads clean; a unit nested deeper than the
# parser's bound stops the pass with the parser's message, never a signal.
. "$(dirname "$0")/../lib.sh"
CHECK=$builddir/tests/tools/pcode/pcode_check
cd "$work" || exit 1

# a name read ahead by an if at the end of each loop's block, and casts in
# loops' steps written after blocks that free records
python3 - <<'PY'
with open("ahead.c", "w") as f:
    f.write("void f(int i)\n{\n")
    for k in range(600):
        f.write("    for (;;) if (i) ; b%d();\n" % k)
    f.write("}\n")
with open("held.c", "w") as f:
    f.write("typedef void (*fp)(void);\nfp p;\nvoid *q;\nint x;\nvoid f(void)\n{\n")
    for k in range(800):
        f.write("    for (;; p = (void (*)(void))q) { int a%d, b%d; a%d = b%d = 1; }\n" % (k, k, k, k))
        f.write("    switch (x) { case 1: { int c%d; c%d = 1; } }\n" % (k, k))
    f.write("}\n")
with open("deep.c", "w") as f:
    f.write("int f(void) " + "{" * 30000 + "}" * 30000 + "\n")
PY
cat >c90.c <<'EOF'
typedef struct T *P;
struct T { int v; };
struct foo { int x; };
int t[] = { 1, 2, };
P g;
int foo(struct foo *p) { return p->x; }
int f();
int f(int f) { return f + "X"[0]; }
double d(double a) { return a; }
int call(void)
{
    double (*pd)();
    struct s { char c; } o;
    struct s2 { int a; };
    pd = d;
    o.c = 1;
    { struct s { long l; } inner; inner.l = o.c; }
    return (int)pd(1.0) + f(2);
}
EOF
cat >const.c <<'EOF'
struct test { int (*pos)(double, double); char *name; };
static struct test const tests[] = { { 0, 0 } };
int one(int (*p)(double, double), char *n);
int use(void) { return one(tests[0].pos, tests[0].name); }
struct A { int e; int f; };
int off(void) { return (int)&((struct A *)0)->f; }
struct S;
typedef void (*fn_t)(struct S *);
struct S { fn_t f; };
struct S s;
EOF

for drv in "zorc --chip=16w724" "zorc18 --chip=18w2410"; do
  set -- $drv
  bin=$zorbin/$1
  chip=$2
  rm -f ./*.parq
  "$bin" -Q "$chip" --pass1 ahead.c held.c c90.c const.c >out 2>&1
  rc=$?
  if [ $rc -ne 0 ] || grep -q "signal\|Sanitizer\|(error)" out; then
    fail "$1: status $rc: $(grep -m3 "signal\|Sanitizer\|(error)" out)"
  else
    pass
  fi
  for m in ahead held c90 const; do
    if [ -f $m.parq ] && "$CHECK" $m.parq >chk 2>&1; then pass; else fail "$1: $m.parq: $(head -2 chk)"; fi
  done
  "$bin" -Q "$chip" --pass1 deep.c >out 2>&1
  rc=$?
  if [ $rc -ne 0 ] && grep -q "(295)" out && ! grep -q "signal\|Sanitizer" out; then
    pass
  else
    fail "$1: deep.c: status $rc: $(grep -v '^ *[0-9]*:' out | tr -s ' ' | tail -c 300)"
  fi
done
finish
