#!/usr/bin/env python3
"""The kind of a unit's rejection, from the parser's list of kept ones.

usage: torture_kind.py DIFFERENCES unit.i messages
Prints the kind's line of the list and exits 0 when the first error of the
messages (the parser's -E form "file: line: (number) text (error)") is one
of the kinds; prints why not and exits 1 otherwise.
"""
import re
import sys


def kinds(path):
    out = []
    for line in open(path, encoding="utf-8"):
        m = re.match(r"^([0-9]+) (line|unit) (.*?): (.*)$", line.rstrip("\n"))
        if m:
            out.append((int(m.group(1)), m.group(2), re.compile(m.group(3)), m.group(0)))
    return out


def preprocessed_lines(path):
    """Each line of the unit with the source position it stands for."""
    file, line, out = "", 0, []
    marker = re.compile(r'^#\s*(?:line\s+)?([0-9]+)(?:\s+"((?:\\.|[^"\\])*)")?')
    for text in open(path, encoding="latin-1"):
        m = marker.match(text)
        if m:
            line = int(m.group(1))
            if m.group(2) is not None:
                file = m.group(2)
            continue
        out.append((file, line, text.rstrip("\n")))
        line += 1
    return out


def main():
    table, unit, messages = kinds(sys.argv[1]), sys.argv[2], sys.argv[3]
    first = None
    for text in open(messages, encoding="latin-1"):
        m = re.match(r"^(.*): ([0-9]+): \(([0-9]+)\) .*\(error\)\s*$", text)
        if m:
            first = (m.group(1), int(m.group(2)), int(m.group(3)))
            break
    if not first:
        print("no numbered error among the messages")
        return 1
    file, line, number = first
    lines = preprocessed_lines(unit)
    near = [t for f, n, t in lines if f == file and n in (line, line - 1)]
    whole = "\n".join(t for _, _, t in lines)
    for num, scope, pattern, text in table:
        if num != number:
            continue
        if (scope == "unit" and pattern.search(whole)) or (scope == "line" and any(pattern.search(t) for t in near)):
            print(text)
            return 0
    print("error %d on line %d of %s is no kept kind: %s" % (number, line, file, " | ".join(near)[:200]))
    return 1


if __name__ == "__main__":
    sys.exit(main())
