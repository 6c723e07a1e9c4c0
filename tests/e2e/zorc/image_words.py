#!/usr/bin/env python3
"""Checks every word of a linked Intel HEX image against the objects it was
made from, relocating each object's words on its own: a word of a TEXT
record without a relocation must be in the image as assembled; a relocated
word must hold its opcode bits and, in its field, the field as assembled
plus the value of the relocation (a psect's link address, or an expression
of symbols and psects), cut to the field. Nothing else may be in the image.

usage: image_words.py DUMP MAP SYM HEX OBJECT...
prints one line per object and a count; exits 1 on the first mismatches."""
import re
import subprocess
import sys


def read_hex(path):
    image = {}
    upper = 0
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line.startswith(":"):
                continue
            data = bytes.fromhex(line[1:])
            count, addr, kind = data[0], (data[1] << 8) | data[2], data[3]
            if sum(data) & 0xFF:
                sys.exit(f"bad checksum: {line}")
            if kind == 0:
                for i in range(count):
                    image[upper + addr + i] = data[4 + i]
            elif kind == 4:
                upper = ((data[4] << 8) | data[5]) << 16
            elif kind == 2:
                upper = ((data[4] << 8) | data[5]) << 4
    return image


def read_symbols(path):
    values = {}
    with open(path) as f:
        for line in f:
            if line.startswith("%"):
                break
            words = line.split()
            if len(words) >= 2:
                values[words[0]] = int(words[1], 16)
    return values


def read_map_bases(path):
    """Link address of each (module, psect) from the map's module table."""
    bases, module = {}, None
    with open(path) as f:
        lines = f.read().split("\n")
    start = next(i for i, l in enumerate(lines) if l.strip().startswith("Name") and "Link" in l)
    for line in lines[start + 1:]:
        if line.startswith("TOTAL"):
            break
        if not line.strip():
            continue
        words = line.split()
        if not line.startswith(" "):
            module = words[0]
            words = words[1:]
        bases[(module, words[0])] = (int(words[1], 16), int(words[5]))  # link, scale
    return bases


def read_object(dump, path):
    """TEXT bytes per (psect, byte offset) and relocations per byte offset."""
    out = subprocess.run([dump, path], capture_output=True, text=True, check=True).stdout.split("\n")
    texts, relocs = [], []
    mode, psect, base = None, None, 0
    i = 0
    while i < len(out):
        line = out[i]
        fields = line.split()
        header = re.match(r"^\t(\d+)\t(\w+)\t", line)
        if header:
            mode = header.group(2)
            if mode == "TEXT":
                i += 1
                words = out[i].split()
                psect, base = words[0], int(words[1], 16)
        elif mode == "TEXT" and fields and fields[0].endswith(":"):
            off = int(fields[0][:-1], 16)
            for k, b in enumerate(fields[1:]):
                texts.append((psect, base + off + k, int(b, 16)))
        elif mode == "RELOC" and fields and fields[0].startswith("0x"):
            off = base + int(fields[0], 16)
            # RELBITS: the field is the low bits of the word; otherwise the
            # number is the field's size in bytes
            relbits = fields[1] == "RELBITS"
            kind = fields[2] if relbits else fields[1]
            bits = int(fields[-1]) if relbits else 8 * int(fields[-1])
            if kind == "COMPLEX":
                i += 1
                relocs.append((psect, off, "COMPLEX", out[i].strip(), bits))
            else:
                relocs.append((psect, off, kind, fields[-2], bits))
        i += 1
    return texts, relocs


def evaluate(expr, module, bases, symbols):
    def value(name):
        if (module, name) in bases:
            return bases[(module, name)][0]
        if name in symbols:
            return symbols[name]
        sys.exit(f"{module}: unknown name {name} in {expr}")
    text = re.sub(r"\b(high|low)\s*\(", r"\1(", expr)
    text = re.sub(r"\b(?!0x)([A-Za-z_]\w*)\b",
                  lambda m: m.group(1) if m.group(1) in ("high", "low") else str(value(m.group(1))), text)
    if not re.fullmatch(r"[0-9A-Fa-fx()+\-*&|^<> ~hilowg]*", text):
        sys.exit(f"unexpected expression {expr}")
    return eval(text, {"__builtins__": {}, "high": lambda v: (v >> 8) & 0xFF, "low": lambda v: v & 0xFF})


def main():
    dump, map_path, sym_path, hex_path, objects = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
    image = read_hex(hex_path)
    symbols = read_symbols(sym_path)
    bases = read_map_bases(map_path)
    expected = {}
    failures = 0
    for obj in objects:
        module = obj.rsplit("/", 1)[-1]
        texts, relocs = read_object(dump, obj)
        placed = {}
        for psect, off, byte in texts:
            link, scale = bases[(module, psect)]
            placed[link * scale + off] = byte
        for psect, off, kind, what, bits in relocs:
            link, scale = bases[(module, psect)]
            at = link * scale + off
            if kind == "RPSECT":
                value = bases[(module, what)][0]
            else:
                value = evaluate(what, module, bases, symbols)
            # a field of up to 8 bits lies in the low byte; wider ones span the word
            width = 2 if bits > 8 else 1
            word = placed[at] | (placed.get(at + 1, 0) << 8 if width == 2 else 0)
            mask = (1 << bits) - 1
            word = (word & ~mask) | ((word + value) & mask)
            placed[at] = word & 0xFF
            if width == 2:
                placed[at + 1] = (word >> 8) & 0xFF
        print(f"{module}: {len(placed)} bytes, {len(relocs)} relocated")
        for a, b in placed.items():
            if a in expected and expected[a] != b:
                print(f"FAIL: {module} and another module both place 0x{a:X}")
                failures += 1
            expected[a] = b
    for a in sorted(set(expected) | set(image)):
        want, got = expected.get(a), image.get(a)
        if want != got:
            failures += 1
            if failures <= 20:
                w = "none" if want is None else f"{want:02X}"
                g = "none" if got is None else f"{got:02X}"
                print(f"FAIL: image byte 0x{a:X} (word 0x{a // 2:X}) is {g}, the objects give {w}")
    print(f"{len(expected)} bytes checked, {failures} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
