#!/usr/bin/env python3
"""Random integer constant expressions for the constant-evaluation check.

Writes N expressions, one a line, over small constants, the C operators
allowed in constant expressions and casts to the integer types. Divisors
are made odd so that none is zero, and shift counts are small constants,
so that every expression has one value in C (signed overflow wraps: the
host side is compiled with -fwrapv)."""
import random
import sys

CASTS = ["unsigned char", "signed char", "short", "unsigned short", "int", "unsigned", "long", "unsigned long"]
BINARY = ["+", "-", "*", "&", "|", "^", "<", ">", "<=", ">=", "==", "!=", "&&", "||"]


def leaf(r):
    v = r.randint(0, 300)
    form = r.random()
    if form < 0.15:
        return "%du" % v
    if form < 0.25:
        return "0x%X" % v
    if form < 0.3:
        return "%dL" % v
    return str(v)


def expr(r, depth):
    if depth == 0 or r.random() < 0.2:
        return leaf(r)
    k = r.random()
    a = expr(r, depth - 1)
    if k < 0.45:
        return "(%s %s %s)" % (a, r.choice(BINARY), expr(r, depth - 1))
    if k < 0.55:
        return "(%s %s (%s | 1))" % (a, r.choice(["/", "%"]), expr(r, depth - 1))
    if k < 0.62:
        return "(%s %s %d)" % (a, r.choice(["<<", ">>"]), r.randint(0, 7))
    if k < 0.72:
        return "(%s)%s" % (r.choice(CASTS), a)
    if k < 0.82:
        return "(%s%s)" % (r.choice(["-", "~", "!", "+"]), a)
    return "(%s ? %s : %s)" % (a, expr(r, depth - 1), expr(r, depth - 1))


def main():
    n = int(sys.argv[1])
    seed = int(sys.argv[2])
    r = random.Random(seed)
    for _ in range(n):
        print(expr(r, 4))


main()
