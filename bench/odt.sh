#!/bin/bash
# OfficeBook against pandoc on a generated ODT of about 1,000 pages (about 5 MB of text; headings at two
# levels, numbered and bulleted lists, tables, footnotes, 20 PNG pictures; no text:section). Ours:
# OpenOfficeBook, then LoadChapter (pictures read) and ChapterText of every chapter, inside the process
# under Wine (best of five); pandoc: `pandoc -f odt -t plain` on the same file (best of three). Prints
# `odt book ours_s pandoc_s ratio` (ratio = pandoc_s / ours_s) and the word counts of both texts.
set -euo pipefail
source "$ROOT/bench/pandoc.sh"
office_bench odt
