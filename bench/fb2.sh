#!/bin/bash
# The FB2 reader against pandoc (book text) and calibre's ebook-meta (cover) on a generated FB2 of about
# 5 MB of text. Prints `fb2 book ours_s pandoc_s ratio` and `fb2 cover ours_s ebookmeta_s ratio`
# (ratio = theirs / ours), and the word counts of both texts, which must agree within 10 %.
set -euo pipefail
source "$ROOT/bench/pandoc.sh"
install_missing pandoc calibre
data="$B64/bench-fb2-data"
mkdir -p "$data"
book="$data/bench.fb2"
python3 "$ROOT/bench/fb2/make_data.py" "$book"
ebook_compare fb2 fb2 "$book"

ebook_report fb2
ebook_words fb2
