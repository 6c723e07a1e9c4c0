#!/usr/bin/env python3
"""Compares the parser's token dump of one preprocessed file with the dump
of the reference lexer, after undoing the differences listed in
tests/fixtures/parq/tokens/EXPECTED_DIFFERENCES.md. Prints the first
mismatches and exits 1 when the two differ."""
import re
import subprocess
import sys

COMPOUND = {"star", "slash", "percent", "plus", "minus", "amp", "caret", "pipe",
            "lessless", "greatergreater"}
KEYWORDS = {"asm", "break", "case", "continue", "default", "do", "else", "for", "goto", "if",
            "return", "sizeof", "switch", "while"}
ESCAPES = {"a": 7, "b": 8, "f": 12, "n": 10, "r": 13, "t": 9, "v": 11}


def c_bytes(body):
    """Bytes of the text between a literal's quotes."""
    out = bytearray()
    i = 0
    while i < len(body):
        ch = body[i]
        if ch != "\\":
            out += ch.encode("latin-1")
            i += 1
            continue
        i += 1
        e = body[i]
        if e in "01234567":
            j = i
            while j < len(body) and j < i + 3 and body[j] in "01234567":
                j += 1
            out.append(int(body[i:j], 8) & 0xFF)
            i = j
        elif e == "x":
            j = i + 1
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(body[i + 1:j] or "0", 16) & 0xFF)
            i = j
        else:
            out.append(ESCAPES.get(e, ord(e)))
            i += 1
    return bytes(out)


def int_value(text):
    t = text.rstrip("uUlL")
    if t.lower().startswith("0x"):
        return int(t[2:], 16) & 0xFFFFFFFFFFFFFFFF
    if t.lower().startswith("0b"):
        return int(t[2:], 2)
    if len(t) > 1 and t.startswith("0"):
        return int(t, 8)
    return int(t) & 0xFFFFFFFFFFFFFFFF


def is_float(text):
    return not text.lower().startswith("0x") and any(c in text for c in ".eE")


LINE = re.compile(r"^(\S+) '(.*)'\t.*Loc=<(.*):(\d+):(\d+)>$")


def reference(clang, path):
    run = subprocess.run([clang, "-fsyntax-only", "-Xclang", "-dump-tokens", "-x", "cpp-output",
                          "-std=c89", "-w", path], capture_output=True, text=True,
                         encoding="latin-1")
    raw = []
    for line in run.stderr.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        kind, spell, f, ln, col = m.group(1), m.group(2), m.group(3), int(m.group(4)), int(m.group(5))
        if f in ("<built-in>", "<command line>"):
            f = ""
        raw.append([kind, spell, f, ln, col])
    out = []
    i = 0
    while i < len(raw):
        kind, spell, f, ln, col = raw[i]
        if kind in COMPOUND and i + 1 < len(raw) and raw[i + 1][0] == "equal" and raw[i + 1][3] == ln and \
                raw[i + 1][2] == f:
            out.append((kind + "equal", "", f, ln))
            i += 2
            continue
        if kind == "string_literal":
            data = b""
            while i < len(raw) and raw[i][0] == "string_literal":
                data += c_bytes(raw[i][1][1:-1])
                i += 1
            out.append(("string_literal", data.hex(), f, ln))
            continue
        if kind == "char_constant":
            v = c_bytes(spell[1:-1])[0]
            v = v - 256 if v >= 128 else v
            out.append(("numeric_constant", str(v), f, ln))
        elif kind == "numeric_constant":
            if is_float(spell):
                out.append(("float_constant", repr(float(spell.rstrip("fFlL"))), f, ln))
            else:
                out.append(("numeric_constant", str(int_value(spell)), f, ln))
        elif kind == "identifier" or kind in ("const", "volatile") or re.match(r"^[a-z_]+$", kind) and spell == kind:
            out.append((kind, spell, f, ln))
        else:
            out.append((kind, "", f, ln))
        i += 1
    return out


def ours(dump, path):
    run = subprocess.run([dump, path], capture_output=True, text=True, encoding="latin-1")
    out = []
    for line in run.stdout.splitlines():
        kind, value, where = line.split("\t")
        f, ln = where.rsplit(":", 1)
        if kind == "numeric_constant":
            value = value.split()[0]
        elif kind == "float_constant":
            value = repr(float(value.split()[0]))
        elif kind in KEYWORDS:
            value = kind
        out.append((kind, value, f, int(ln)))
    return out


def main():
    clang, dump, path = sys.argv[1], sys.argv[2], sys.argv[3]
    ref, got = reference(clang, path), ours(dump, path)
    if not ref or not got:
        print(f"{path}: no tokens from the {'reference' if not ref else 'parser'}")
        sys.exit(1)
    bad = 0
    for k in range(max(len(ref), len(got))):
        a = ref[k] if k < len(ref) else None
        b = got[k] if k < len(got) else None
        if a != b:
            print(f"{path}: token {k}: reference {a} parser {b}")
            bad += 1
            if bad > 10:
                break
    if bad:
        sys.exit(1)
    print(f"{path}: {len(got)} tokens agree")


if __name__ == "__main__":
    main()
