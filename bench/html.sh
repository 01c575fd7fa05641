#!/bin/bash
# HtmlBook against pandoc on a generated HTML book of about 5 MB and on a page of 50,000 elements
# under 20,000 style rules. Ours: HtmlBook::Open plus ChapterText(0) inside the process under
# Wine; pandoc: `pandoc -f html -t plain` on the same file (best of three). Prints
# `html NAME ours_s pandoc_s ratio` (ratio = pandoc_s / ours_s) and the word counts of both texts.
set -euo pipefail
source "$ROOT/bench/pandoc.sh"
ensure_pandoc
data="$B64/bench-html-data"
python3 "$ROOT/bench/html/make_data.py" "$data" >&2
out=$("$ROOT/cmake/wine-run" --prefix "$WINEPREFIX" "$B64/bench/html/bench_html.exe" \
  "Z:$data/book.html" "Z:$data/css.html" | tr -d '\r')
for name in book css; do
  file="$data/$name.html"
  best=$(pandoc_best html "$file")
  ours=$(echo "$out" | awk -v n="$name.html" 'index($1, n) { print $2 }')
  words=$(word_counts "$file.ours.txt" "$file.pandoc.txt")
  awk -v name="$name" -v ours="$ours" -v theirs="$best" \
    'BEGIN { printf "html %s %.3f %.3f %.1f\n", name, ours, theirs, theirs / ours }'
  set -- $words
  echo "html $name words ours $1 pandoc $2 differ $3 %"
done
