#!/bin/bash
# OfficeBook against pandoc on a generated RTF document of about 1,000 pages (about 5 MB of text; headings at two
# levels, numbered and bulleted lists, tables, footnotes, hyperlink fields, 20 PNG pictures in hex). Ours: OpenOfficeBook, then
# LoadChapter (pictures read) and ChapterText of every chapter, inside the process under Wine; pandoc:
# `pandoc -f rtf -t plain` on the same file (best of three; ours best of five). Prints `rtf book ours_s pandoc_s ratio`
# (ratio = pandoc_s / ours_s) and the word counts of both texts.
set -euo pipefail
source "$ROOT/bench/pandoc.sh"
ensure_pandoc
data="$B64/bench-rtf-data"
[ -f "$data/book.rtf" ] || python3 "$ROOT/bench/rtf/make_data.py" "$data" >&2
file="$data/book.rtf"
out=$("$ROOT/cmake/wine-run" --prefix "$WINEPREFIX" "$B64/bench/rtf/bench_rtf.exe" "Z:$file" | tr -d '\r')
best=$(pandoc_best rtf "$file")
ours=$(echo "$out" | awk '{ print $2 }')
words=$(word_counts "$file.ours.txt" "$file.pandoc.txt")
echo "rtf book ours_s pandoc_s ratio"
awk -v ours="$ours" -v theirs="$best" 'BEGIN { printf "rtf book %.3f %.3f %.1f\n", ours, theirs, theirs / ours }'
set -- $words
echo "rtf book words ours $1 pandoc $2 differ $3 %"
