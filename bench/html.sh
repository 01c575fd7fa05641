#!/bin/bash
# HtmlBook against pandoc on a generated HTML book of about 5 MB and on a page of 50,000 elements
# under 20,000 style rules. Ours: HtmlBook::Open plus ChapterText(0) inside the process under
# Wine; pandoc: `pandoc -f html -t plain` on the same file (best of three). Prints
# `html NAME ours_s pandoc_s ratio` (ratio = pandoc_s / ours_s) and the word counts of both texts.
set -euo pipefail
if ! command -v pandoc >/dev/null; then
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq pandoc >/dev/null
fi
data="$B64/bench-html-data"
python3 "$ROOT/bench/html/make_data.py" "$data" >&2
out=$("$ROOT/cmake/wine-run" --prefix "$WINEPREFIX" "$B64/bench/html/bench_html.exe" \
  "Z:$data/book.html" "Z:$data/css.html" | tr -d '\r')
for name in book css; do
  file="$data/$name.html"
  best=""
  for i in 1 2 3; do
    t0=$(date +%s.%N)
    pandoc -f html -t plain "$file" > "$file.pandoc.txt"
    t1=$(date +%s.%N)
    best=$(awk -v a="$t0" -v b="$t1" -v best="$best" 'BEGIN { t = b - a; if (best == "" || t < best) best = t; print best }')
  done
  ours=$(echo "$out" | awk -v n="$name.html" 'index($1, n) { print $2 }')
  words=$(python3 - "$file.ours.txt" "$file.pandoc.txt" <<'PY'
import re, sys
counts = [len(re.findall(r"[^\W\d_]{2,}", open(p, encoding="utf-8", errors="replace").read())) for p in sys.argv[1:]]
print(counts[0], counts[1], "%.1f" % (100.0 * abs(counts[0] - counts[1]) / max(1, counts[1])))
PY
)
  awk -v name="$name" -v ours="$ours" -v theirs="$best" \
    'BEGIN { printf "html %s %.3f %.3f %.1f\n", name, ours, theirs, theirs / ours }'
  set -- $words
  echo "html $name words ours $1 pandoc $2 differ $3 %"
done
