#!/usr/bin/env python3
"""Writes the search benchmark's rows into OUTDIR: rows.tsv (name, kind, pattern) and NAME.txt
(UTF-8) per row. Well-behaved rows: about 1 MB of lines of lower-case words with one hit at the
very end. Hostile rows: 1,000,000 characters made so that a backtracking matcher gives up."""
import argparse
import os
import random

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("outdir")
out = parser.parse_args().outdir
os.makedirs(out, exist_ok=True)
rng = random.Random(7)
letters = "bdfghjklmnpqstvwxz"  # no a, c, e, i, o, r, u, y: none of the patterns can match early
words = ["".join(rng.choice(letters) for _ in range(rng.randint(2, 9))) for _ in range(5000)]
lines = []
size = 0
while size < 1000000:
    line = " ".join(rng.choice(words) for _ in range(rng.randint(5, 14)))
    lines.append(line)
    size += len(line) + 1
prose = "\n".join(lines)[:999000]

nested = "(" * 100 + "a" + ")" * 100 + "b"
rows = [
    ("colour", "well", r"\bcolou?r\b", prose + "\nthe color"),
    ("year", "well", r"[A-Z][a-z]+ [0-9]{4}", prose + "\nin March 2024"),
    ("pets", "well", r"(cat|dog)s?", prose + "\nthe cats"),
    ("word", "well", r"zebra", prose + "\na zebra"),
    ("alt-star", "hostile", r"(a|c)*b", "ac" * 500000),
    ("star", "hostile", r"a*b", "a" * 1000000),
    ("any-star", "hostile", r"[\s\S]*b", "a" * 1000000),
    ("dot-star", "hostile", r".*x", "a" * 1000000),
    ("nested-plus", "hostile", r"(a+)+$", "a" * 999999 + "!"),
    ("alt-overlap", "hostile", r"(a|aa)*c", "a" * 1000000),
    ("repeat-20", "hostile", r"(.*a){20}", "a" * 1000000),
    ("counted", "hostile", r"(a{1,20}){1,20}b", "a" * 1000000),
    ("star-star", "hostile", r"((a*)*)*b", "a" * 1000000),
    ("nested-100", "hostile", nested, "a" * 1000000),
]
with open(os.path.join(out, "rows.tsv"), "w", encoding="utf-8") as f:
    for name, kind, pattern, text in rows:
        f.write("%s\t%s\t%s\n" % (name, kind, pattern))
        with open(os.path.join(out, name + ".txt"), "w", encoding="utf-8", newline="") as t:
            t.write(text)
