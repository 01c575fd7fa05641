#!/bin/bash
# The layout engine on a generated book of 20 chapters of about 1 MB (bench/layout/main.cpp) and,
# on 200 KB of its paragraphs, against pango-view (pango1.0-tools) at the same width and size.
# Prints `layout MB ours_ms floor_ms ratio`, `layout-pango KB ours_ms pango_ms ratio` and
# `layout-scaling CASE t1_ms t2_ms ratio` lines.
set -euo pipefail
source "$ROOT/tools/packages.sh"
install_missing pango1.0-tools
data="$B64/bench-layout-data"
mkdir -p "$data"
text="$data/paragraphs.txt"
out=$("$ROOT/cmake/wine-run" --prefix "$WINEPREFIX" "$B64/bench/layout/bench_layout.exe" "Z:$text" | tr -d '\r')
echo "$out" | grep -v '^pango-ours '
read -r kb ours < <(echo "$out" | awk '/^pango-ours /{print $2, $3}')

# pango-view lays the file out n times in one process: (n = 6) - (n = 1), over 5, is one layout;
# 456 pt at 96 dpi is the 608 px column, 12 pt the book's size.
# CPU time (user + system) of pango-view, which the machine's other load does not stretch.
run_pango() {
  local TIMEFORMAT="%U %S"
  { time pango-view -q -n "$1" --width=456 --dpi=96 --font="DejaVu Sans 12" --wrap=word "$text" >/dev/null 2>&1; } 2>&1 |
    awk '{ print $1 + $2 }'
}
best1=""; best6=""
for i in 1 2 3; do
  a=$(run_pango 1); b=$(run_pango 6)
  best1=$(awk -v x="$a" -v b="$best1" 'BEGIN { print (b == "" || x < b) ? x : b }')
  best6=$(awk -v x="$b" -v b="$best6" 'BEGIN { print (b == "" || x < b) ? x : b }')
done
awk -v kb="$kb" -v ours="$ours" -v one="$best1" -v six="$best6" \
  'BEGIN { p = (six - one) / 5 * 1000; printf "layout-pango %.1f %.2f %.2f %.2f\n", kb, ours, p, p / ours }'
