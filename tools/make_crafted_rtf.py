#!/usr/bin/env python3
"""Writes a crafted RTF file of one shape repeated COUNT times, to try what the importer costs for
documents no writer makes: countless tiny paragraphs, cells, line breaks, style runs, groups, notes,
bookmarks, fonts, links, list items or pictures, or one paragraph of COUNT letters.
Usage: make_crafted_rtf.py SHAPE COUNT OUT   (COUNT may end in k or M)."""
import argparse
import sys

# Each shape: (head, piece repeated COUNT times with {n} replaced by the repetition's number, tail).
SHAPES = {
    "paragraphs": ("{\\rtf1 ", "x\\par\n", "}"),
    "cells": ("{\\rtf1 \\intbl ", "x\\cell\n", "\\row}"),
    "rows": ("{\\rtf1 ", "\\intbl x\\cell\\row\n", "}"),
    # After a first row of two cells, the chapter bound falls on a cell's paragraph.
    "rows-after-two": ("{\\rtf1 \\intbl a\\cell b\\cell\\row\n", "\\intbl x\\cell\\row\n", "}"),
    "lines": ("{\\rtf1 ", "x\\line\n", "\\par}"),
    "runs": ("{\\rtf1 ", "\\b x\\b0 x\n", "\\par}"),
    "groups": ("{\\rtf1 ", "{x}\n", "\\par}"),
    "notes": ("{\\rtf1 ", "{\\footnote x}\n", "\\par}"),
    # One footnote of COUNT line breaks.
    "notelines": ("{\\rtf1 x{\\footnote x", "\\line\n", "y}\\par}"),
    "bookmarks": ("{\\rtf1 ", "{\\*\\bkmkstart b{n}}x\\par\n", "}"),
    "fonts": ("{\\rtf1 {\\fonttbl ", "{\\f{n} a;}\n", "}x\\par}"),
    "links": ("{\\rtf1 ", "{\\field{\\*\\fldinst HYPERLINK \"u{n}\"}{\\fldrslt x}}\n", "\\par}"),
    "items": ("{\\rtf1 ", "{\\listtext 1.}\\ls1 x\\par\n", "}"),
    "pictures": ("{\\rtf1 ", "{\\pict\\pngblip 00}\n", "\\par}"),
}


def count(text):
    scale = {"k": 1000, "M": 1000000}.get(text[-1:], 1)
    return int(text[:-1] if scale > 1 else text) * scale


parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("shape", choices=sorted(SHAPES) + ["text"])
parser.add_argument("count", type=count)
parser.add_argument("out")
args = parser.parse_args()

with open(args.out, "w", encoding="ascii", newline="") as f:
    if args.shape == "text":
        f.write("{\\rtf1 ")
        chunk = "x" * (1 << 20)
        left = args.count
        while left > 0:
            f.write(chunk[:min(left, len(chunk))])
            left -= len(chunk)
        f.write("\\par}")
        sys.exit(0)
    head, piece, tail = SHAPES[args.shape]
    f.write(head)
    numbered = "{n}" in piece
    batch = []
    for n in range(args.count):
        batch.append(piece.replace("{n}", str(n)) if numbered else piece)
        if len(batch) == 100000:
            f.write("".join(batch))
            batch = []
    f.write("".join(batch))
    f.write(tail)
