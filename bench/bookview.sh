#!/bin/bash
# The book view on generated books in one process (bench/bookview/main.cpp): Page Down through 500
# chapters and a search for an absent word through 1,000 chapters, each against the least work that
# does the same. Prints `bookview-pagedown CHAPTERS ours_ms anchor_ms ratio` (target: ratio >= 0.5),
# `bookview-steps p50_ms p95_ms` and `booksearch CHAPTERS MB ours_ms anchor_ms ratio` (target: ratio >= 0.8).
set -euo pipefail
"$ROOT/cmake/wine-run" --prefix "$WINEPREFIX" "$B64/bench/bookview/bench_bookview.exe" | tr -d '\r'
