#!/bin/bash
# The FB2 reader against pandoc (book text) and calibre's ebook-meta (cover) on a generated FB2 of about
# 5 MB of text. Prints `fb2 book ours_s pandoc_s ratio` and `fb2 cover ours_s ebookmeta_s ratio`
# (ratio = theirs / ours), and the word counts of both texts, which must agree within 10 %.
set -euo pipefail
source "$ROOT/tools/packages.sh"
install_missing pandoc calibre
data="$B64/bench-fb2-data"
mkdir -p "$data"
book="$data/bench.fb2"
python3 "$ROOT/bench/fb2/make_data.py" "$book"
echo "book bytes: $(stat -c %s "$book")" >&2

source "$ROOT/bench/timing.sh"

out=$("$ROOT/cmake/wine-run" --prefix "$WINEPREFIX" "$B64/bench/fb2/bench_fb2.exe" "Z:$book" | tr -d '\r')
ours_book=$(echo "$out" | awk '/^book /{print $2}')
ours_words=$(echo "$out" | awk '/^book /{print $3}')
ours_cover=$(echo "$out" | awk '/^cover /{print $2}')

pandoc_s=$(best_of pandoc -f fb2 -t plain "$book" -o "$data/pandoc.txt")
pandoc -f fb2 -t plain "$book" -o "$data/pandoc.txt"
pandoc_words=$(wc -w < "$data/pandoc.txt")
meta_s=$(best_of ebook-meta "$book" --get-cover "$data/cover.png")

awk -v o="$ours_book" -v t="$pandoc_s" 'BEGIN { printf "fb2 book %.3f %.3f %.1f\n", o, t, t / o }'
awk -v o="$ours_cover" -v t="$meta_s" 'BEGIN { printf "fb2 cover %.3f %.3f %.1f\n", o, t, t / o }'
awk -v a="$ours_words" -v b="$pandoc_words" \
  'BEGIN { d = (a > b ? a - b : b - a) / b * 100; printf "fb2 words ours %d pandoc %d (%.1f %%)\n", a, b, d; exit (d > 10) }'
