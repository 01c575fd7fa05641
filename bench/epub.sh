#!/bin/bash
# The EPUB reader against pandoc (book text) and calibre's ebook-meta (cover) on a generated EPUB 3
# of 300 chapters (about 5 MB of XHTML, a 200-rule style sheet, 50 small PNG pictures, a navigation
# document) and on a copy without cover metadata (the cover is then chapter 0's first picture).
# Prints `epub book ours_s pandoc_s ratio` and `epub cover ours_s ebookmeta_s ratio` (ratio = theirs
# / ours; the cover line over both files), and the word counts of both texts, which must agree
# within 10 %.
set -euo pipefail
source "$ROOT/bench/pandoc.sh"
install_missing pandoc calibre
data="$B64/bench-epub-data"
mkdir -p "$data"
book="$data/bench.epub"
plain="$data/bench-nocover.epub"
python3 "$ROOT/bench/epub/make_data.py" "$book" "$plain"
ebook_compare epub epub "$book" "$plain"
ours_fallback=$(echo "$out" | awk '/^fallback /{print $2}')
meta_plain_s=$(best_of ebook-meta "$plain" --get-cover "$data/cover-nocover.png")

ebook_report epub
awk -v o="$ours_fallback" -v t="$meta_plain_s" 'BEGIN { printf "epub cover-fallback %.3f %.3f %.1f\n", o, t, t / o }'
ebook_words epub
