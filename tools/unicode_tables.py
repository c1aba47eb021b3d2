#!/usr/bin/env python3
"""Writes src/engine/unicode_tables.cpp: the letters and numbers and the lower-case mapping that
pairing compares device names by, from this Python's Unicode database (the toolkit's rules: a
word character is a letter or a number, lower-casing is the full mapping of each character).

    python3 tools/unicode_tables.py > src/engine/unicode_tables.cpp
"""
import sys
import unicodedata

LAST = 0x10FFFF


def letter_or_number_ranges():
    ranges, start = [], None
    for c in range(LAST + 2):
        inside = c <= LAST and unicodedata.category(chr(c))[0] in "LN"
        if inside and start is None:
            start = c
        elif not inside and start is not None:
            ranges.append((start, c - 1))
            start = None
    return ranges


def lower_runs():
    """Runs of characters whose lower case is one other character, each run the characters
    first, first + stride, ... up to last, all moved by the same delta."""
    single, multi = [], []
    for c in range(LAST + 1):
        lower = chr(c).lower()
        if lower == chr(c):
            continue
        if len(lower) == 1:
            single.append((c, ord(lower) - c))
        else:
            multi.append((c, [ord(x) for x in lower]))
    runs = []
    for c, delta in single:
        if runs:
            first, last, stride, d = runs[-1]
            if d == delta and (stride == 0 and c - last in (1, 2) or stride and c - last == stride):
                runs[-1] = (first, c, c - last, d)
                continue
        runs.append((c, c, 0, delta))
    return [(first, last, stride or 1, d) for first, last, stride, d in runs], multi


def rows(items, per_line):
    for i in range(0, len(items), per_line):
        yield "    " + " ".join(items[i:i + per_line])


def main():
    ranges = letter_or_number_ranges()
    runs, multi = lower_runs()
    out = sys.stdout
    out.write("// Made by tools/unicode_tables.py from Unicode %s; do not edit.\n" % unicodedata.unidata_version)
    out.write('#include "engine/unicode_tables.h"\n\nnamespace brevanta::unicode_tables {\n\n')
    out.write("const CodeRange kLettersAndNumbers[] = {\n")
    out.write("\n".join(rows(["{0x%X, 0x%X}," % r for r in ranges], 6)) + "\n};\n")
    out.write("const size_t kLettersAndNumbersCount = sizeof kLettersAndNumbers / sizeof kLettersAndNumbers[0];\n\n")
    out.write("const LowerRun kLowerRuns[] = {\n")
    out.write("\n".join(rows(["{0x%X, 0x%X, %d, %d}," % r for r in runs], 4)) + "\n};\n")
    out.write("const size_t kLowerRunsCount = sizeof kLowerRuns / sizeof kLowerRuns[0];\n\n")
    out.write("const LowerSpecial kLowerSpecials[] = {\n")
    for c, lower in multi:
        out.write("    {0x%X, U\"%s\"},\n" % (c, "".join("\\U%08X" % x for x in lower)))
    out.write("};\n")
    out.write("const size_t kLowerSpecialsCount = sizeof kLowerSpecials / sizeof kLowerSpecials[0];\n\n")
    out.write("}  // namespace brevanta::unicode_tables\n")


main()
