#!/bin/bash
# The EPUB reader against pandoc (book text) and calibre's ebook-meta (cover) on a generated EPUB 3
# of 300 chapters (about 5 MB of XHTML, a 200-rule style sheet, 50 small PNG pictures, a navigation
# document) and on a copy without cover metadata (the cover is then chapter 0's first picture).
# Prints `epub book ours_s pandoc_s ratio` and `epub cover ours_s ebookmeta_s ratio` (ratio = theirs
# / ours; the cover line over both files), and the word counts of both texts, which must agree
# within 10 %.
set -euo pipefail
source "$ROOT/tools/packages.sh"
install_missing pandoc calibre
data="$B64/bench-epub-data"
mkdir -p "$data"
book="$data/bench.epub"
plain="$data/bench-nocover.epub"
python3 "$ROOT/bench/epub/make_data.py" "$book" "$plain"
echo "book bytes: $(stat -c %s "$book")" >&2

source "$ROOT/bench/timing.sh"

out=$("$ROOT/cmake/wine-run" --prefix "$WINEPREFIX" "$B64/bench/epub/bench_epub.exe" "Z:$book" "Z:$plain" | tr -d '\r')
ours_book=$(echo "$out" | awk '/^book /{print $2}')
ours_words=$(echo "$out" | awk '/^book /{print $3}')
ours_cover=$(echo "$out" | awk '/^cover /{print $2}')
ours_fallback=$(echo "$out" | awk '/^fallback /{print $2}')

pandoc_s=$(best_of pandoc -f epub -t plain "$book" -o "$data/pandoc.txt")
pandoc -f epub -t plain "$book" -o "$data/pandoc.txt"
pandoc_words=$(wc -w < "$data/pandoc.txt")
meta_s=$(best_of ebook-meta "$book" --get-cover "$data/cover.png")
meta_plain_s=$(best_of ebook-meta "$plain" --get-cover "$data/cover-nocover.png")

awk -v o="$ours_book" -v t="$pandoc_s" 'BEGIN { printf "epub book %.3f %.3f %.1f\n", o, t, t / o }'
awk -v o="$ours_cover" -v t="$meta_s" 'BEGIN { printf "epub cover %.3f %.3f %.1f\n", o, t, t / o }'
awk -v o="$ours_fallback" -v t="$meta_plain_s" 'BEGIN { printf "epub cover-fallback %.3f %.3f %.1f\n", o, t, t / o }'
awk -v a="$ours_words" -v b="$pandoc_words" \
  'BEGIN { d = (a > b ? a - b : b - a) / b * 100; printf "epub words ours %d pandoc %d (%.1f %%)\n", a, b, d; exit (d > 10) }'
