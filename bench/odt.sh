#!/bin/bash
# OfficeBook against pandoc on a generated ODT of about 1,000 pages (about 5 MB of text; headings at two
# levels, numbered and bulleted lists, tables, footnotes, 20 PNG pictures; no text:section). Ours:
# OpenOfficeBook, then LoadChapter (pictures read) and ChapterText of every chapter, inside the process
# under Wine (best of five); pandoc: `pandoc -f odt -t plain` on the same file (best of three). Prints
# `odt book ours_s pandoc_s ratio` (ratio = pandoc_s / ours_s) and the word counts of both texts.
set -euo pipefail
source "$ROOT/bench/pandoc.sh"
ensure_pandoc
data="$B64/bench-odt-data"
[ -f "$data/book.odt" ] || python3 "$ROOT/bench/odt/make_data.py" "$data" >&2
file="$data/book.odt"
out=$("$ROOT/cmake/wine-run" --prefix "$WINEPREFIX" "$B64/bench/odt/bench_odt.exe" "Z:$file" | tr -d '\r')
best=$(pandoc_best odt "$file")
ours=$(echo "$out" | awk '{ print $2 }')
words=$(word_counts "$file.ours.txt" "$file.pandoc.txt")
echo "odt book ours_s pandoc_s ratio"
awk -v ours="$ours" -v theirs="$best" 'BEGIN { printf "odt book %.3f %.3f %.1f\n", ours, theirs, theirs / ours }'
set -- $words
echo "odt book words ours $1 pandoc $2 differ $3 %"
