#!/usr/bin/env python3
"""Splits preprocessed C text into its tokens, one per line, so that two
preprocessors' outputs can be compared whatever their spacing, line breaks and
line markers. Usage: tokens.py FILE (- for standard input)."""
import re
import sys

PUNCT = sorted("""... <<= >>= -> ++ -- << >> <= >= == != && || *= /= %= += -= &= ^= |= ## 
[ ] ( ) { } . & * + - ~ ! / % < > ^ | ? : ; = , #""".split(), key=len, reverse=True)
TOKEN = re.compile(r"""
    (?P<ws>[ \t\r\f\v]+)
  | (?P<str>L?"(?:\\.|[^"\\\n])*")
  | (?P<chr>L?'(?:\\.|[^'\\\n])*')
  | (?P<num>\.?[0-9](?:[eE][+-]|[0-9A-Za-z_.$])*)
  | (?P<id>[A-Za-z_$][A-Za-z0-9_$]*)
  | (?P<punct>""" + "|".join(re.escape(p) for p in PUNCT) + r""")
  | (?P<other>.)
""", re.X)
MARKER = re.compile(r"^#\s*(line\s+)?[0-9]+(\s.*)?$")


def tokens(text):
    out = []
    for line in text.split("\n"):
        if MARKER.match(line.strip()):
            continue
        for m in TOKEN.finditer(line):
            if m.lastgroup != "ws":
                out.append(m.group())
    return out


if __name__ == "__main__":
    src = sys.stdin if sys.argv[1] == "-" else open(sys.argv[1], encoding="latin-1")
    for t in tokens(src.read()):
        print(t)
