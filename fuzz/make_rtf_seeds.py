#!/usr/bin/env python3
"""Writes the seeds of the RTF fuzzer: small documents with a font table, style sheet, document information,
code pages, Unicode characters, lists, tables, pictures, fields, footnotes and bookmarks.
Usage: make_rtf_seeds.py FOLDER"""
import argparse
import os

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("folder")
folder = parser.parse_args().folder
os.makedirs(folder, exist_ok=True)
HEAD = (r"{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\froman Times;}{\f1\fmodern Courier New;}"
        r"{\f2\fcharset204 Arial Cyr;}{\f3\fcharset128 MS Mincho;}}{\colortbl;\red0\green0\blue255;}"
        r"{\stylesheet{\s0 Normal;}{\s1 heading 1;}{\s2 heading 2;}}"
        r"{\info{\title The Title}{\author Writer}{\subject S}{\keywords K}{\doccomm C}}")
SEEDS = {
    "text.rtf": HEAD + r"\pard\s1 Head\par\pard\qj {\b b}{\i i}{\ul u\ulnone}{\super s}{\sub t}\nosupersub"
                       r" {\f1 mono}\tab\emdash\line x\~y\_z\par}",
    "codepages.rtf": HEAD + r"\'e9\u8364?\uc2\u1046\'c0\'c1 {\f2 \'c0\'c1}{\f3 \'82\'a0\'83@}\ansicpg1251\'c0"
                            "\xc0\xe1\\par}",
    "lists.rtf": HEAD + r"{\listtext 1.\tab}\pard\ls1\ilvl0 one\par{\listtext a.\tab}\pard\ls1\ilvl1 sub\par"
                        r"{\pntext\'b7\tab}\pard bullet\par\pard\outlinelevel1 H\par}",
    "tables.rtf": HEAD + r"\trowd\cellx1000\cellx2000\pard\intbl a\cell b\par c\cell\row\intbl\cell\row\pard d\par}",
    "pictures.rtf": HEAD + r"{\*\shppict{\pict{\*\blipuid 01}\pngblip\picwgoal1440 89504e470d0a1a0a}}"
                           r"{\nonshppict{\pict\wmetafile8 0102}}{\pict\jpegblip\bin4 {}{}ffd8}\par}",
    "fields.rtf": HEAD + r"{\*\bkmkstart m}{\*\bkmkend m}Target\par{\field{\*\fldinst HYPERLINK \\l " + '"m"' +
                         r"}{\fldrslt {\ul back}}} {\field{\*\fldinst {HYPERLINK " + '"http://a/"' +
                         r"}}{\fldrslt a{\field{\*\fldinst PAGE}{\fldrslt 1}}b}}\par}",
    "notes.rtf": HEAD + r"a{\super\chftn}{\footnote\pard\plain{\super\chftn} one\intbl x\cell\row}"
                        r"b{\*\footnote two{\footnote three}}\par}",
}
for name, text in SEEDS.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(text.encode("latin-1"))
