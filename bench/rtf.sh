#!/bin/bash
# OfficeBook against pandoc on a generated RTF document of about 1,000 pages (about 5 MB of text; headings at
# two levels, numbered and bulleted lists, tables, footnotes, hyperlink fields, 20 PNG pictures in hex). Ours:
# OpenOfficeBook, then LoadChapter (pictures read) and ChapterText of every chapter, inside the process under
# Wine; pandoc: `pandoc -f rtf -t plain` on the same file (best of three; ours best of five). Prints
# `rtf book ours_s pandoc_s ratio` (ratio = pandoc_s / ours_s) and the word counts of both texts.
set -euo pipefail
source "$ROOT/bench/pandoc.sh"
office_bench rtf
