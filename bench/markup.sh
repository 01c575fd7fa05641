#!/bin/bash
# The markup parser against xmllint's HTML parser on a generated XHTML book of at least 20 MB,
# and the highlighter on 5 MB of C++ and of Python. Prints `markup ours_MBps xmllint_MBps ratio`,
# then `highlight LANGUAGE MBps` and the times of hostile inputs.
set -euo pipefail
data="$B64/bench-markup-data"
python3 "$ROOT/bench/markup/make_data.py" "$data" >&2
book="$data/book.xhtml"
size=$(stat -c %s "$book")

# xmllint: best of three runs of the whole program (reading, parsing, freeing).
best=""
for i in 1 2 3; do
  t0=$(date +%s.%N)
  xmllint --html --noout "$book" 2>/dev/null || true
  t1=$(date +%s.%N)
  best=$(awk -v a="$t0" -v b="$t1" -v best="$best" 'BEGIN { t = b - a; if (best == "" || t < best) best = t; print best }')
done

out=$("$ROOT/cmake/wine-run" --prefix "$WINEPREFIX" "$B64/bench/markup/bench_markup.exe" \
  "Z:$book" "Z:$data/code.cpp" "Z:$data/code.py" | tr -d '\r')
ours=$(echo "$out" | awk '/^parse /{print $2}')
awk -v size="$size" -v best="$best" -v ours="$ours" \
  'BEGIN { theirs = size / 1e6 / best; printf "markup %.1f %.1f %.2f\n", ours, theirs, ours / theirs }'
echo "$out" | grep -v '^parse '
