#!/usr/bin/env python3
"""An RTF document of about 1,000 pages (about 5 MB of text): headings at two levels by style, numbered and
bulleted lists with list text, tables, footnotes, hyperlink fields and 20 PNG pictures in hex. Characters
outside ASCII are written as \\u words with a fallback, as word processors do.
Usage: make_data.py FOLDER (writes FOLDER/book.rtf)."""
import argparse
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from words import WORDS, png  # noqa: E402

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("folder")
folder = parser.parse_args().folder
os.makedirs(folder, exist_ok=True)
path = os.path.join(folder, "book.rtf")
random.seed(11)


def esc(s):
    out = []
    for ch in s:
        c = ord(ch)
        if ch in "\\{}":
            out.append("\\" + ch)
        elif c < 0x80:
            out.append(ch)
        else:
            out.append("\\u%d?" % (c if c < 0x8000 else c - 0x10000))
    return "".join(out)


def sentence(n):
    return " ".join(random.choice(WORDS) for _ in range(n))


head = (r"{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\froman\fcharset0 Times New Roman;}"
        r"{\f1\fmodern\fcharset0 Courier New;}{\f2\fnil\fcharset2 Symbol;}}"
        r"{\colortbl;\red0\green0\blue0;\red0\green0\blue255;}"
        r"{\stylesheet{\ql \f0\fs24 Normal;}{\s1\ql\outlinelevel0\b\fs32 heading 1;}"
        r"{\s2\ql\outlinelevel1\b\fs28 heading 2;}}"
        r"{\info{\title Benchmark book}{\author Bench}}"
        "\n")
out = [head]
pictures = 20
total = 0
chapter = 0
note = 0
picture_at = set(random.sample(range(1, 200), pictures))
placed = 0
while total < 5_000_000:
    chapter += 1
    out.append(r"\pard\plain\s1\outlinelevel0\b\fs32 %s\par" "\n" % esc("Chapter %d %s" % (chapter, sentence(3))))
    for section in range(3):
        out.append(r"\pard\plain\s2\outlinelevel1\b\fs28 %s\par" "\n"
                   % esc("Section %d.%d %s" % (chapter, section + 1, sentence(4))))
        for p in range(8):
            text = sentence(random.randint(40, 120))
            total += len(text)
            half = len(text) // 2
            para = r"\pard\plain\qj\f0\fs24 %s{\b %s}%s" % (esc(text[:half]), esc(sentence(3)), esc(text[half:]))
            if p == 3:
                note += 1
                para += (r"{\super\chftn}{\footnote\pard\plain\f0\fs20{\super\chftn} %s}" % esc(sentence(20)))
            if p == 5:
                para += (r' {\field{\*\fldinst HYPERLINK "http://example.com/%d"}{\fldrslt {\ul\cf2 %s}}}'
                         % (chapter, esc(sentence(2))))
            out.append(para + "\\par\n")
        for i in range(4):
            level = i % 2
            if section % 2 == 0:
                marker = r"{\listtext\pard\plain\f0 %d.\tab}" % (i // 2 + 1)
            else:
                marker = r"{\listtext\pard\plain\f2 \'b7\tab}"
            out.append(r"%s\pard\plain\ls%d\ilvl%d\fi-360\li%d %s\par" "\n"
                       % (marker, 1 + section % 2, level, 720 * (level + 1), esc(sentence(12))))
        for r in range(4):
            out.append(r"\trowd\trgaph108\cellx3000\cellx6000\cellx9000" "\n")
            out.append("".join(r"\pard\plain\intbl %s\cell" % esc(sentence(4)) for _ in range(3)))
            out.append("\\row\n")
        out.append("\\pard\\plain\n")
    if chapter in picture_at and placed < pictures:
        placed += 1
        data = png(placed, 200, 200).hex()
        lines = "\n".join(data[i:i + 128] for i in range(0, len(data), 128))
        out.append(r"\pard{\*\shppict{\pict\pngblip\picw200\pich200\picwgoal3000\pichgoal3000" "\n"
                   + lines + "}}{\\nonshppict{\\pict\\wmetafile8 0100}}\\par\n")
while placed < pictures:
    placed += 1
    data = png(placed, 200, 200).hex()
    out.append(r"\pard{\*\shppict{\pict\pngblip\picwgoal3000 " + data + "}}\\par\n")
out.append("}\n")
tmp = path + ".part"
with open(tmp, "w", encoding="ascii") as f:
    f.write("".join(out))
os.replace(tmp, path)
print("book.rtf: %d chapters, %d characters of text, %d notes" % (chapter, total, note), file=sys.stderr)
