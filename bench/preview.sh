#!/bin/bash
# Preview bitmaps (200 x 200, through the export's own thread and wait) of a 500-page CBZ, an EPUB, a MOBI and a
# DOCX whose first page or cover is a 2000 x 3000 JPEG, and of a 30 MB FB2 with that cover, against WIC decoding
# and scaling that picture alone, in one process, best of five each. Prints `preview ROW ours_ms decode_ms ratio`
# (ratio = decode_ms / ours_ms; the target is at least 0.5 on every row but fb2, whose cover reading parses the
# whole file). The files are made once in the build folder.
set -euo pipefail
data="$B64/bench-preview-data"
mkdir -p "$data"
"$ROOT/cmake/wine-run" --prefix "$WINEPREFIX" "$B64/bench/preview/bench_preview.exe" "Z:$data" | tr -d '\r'
