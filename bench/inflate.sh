#!/bin/bash
# Inflate against zlib on four data sets of at least 32 MiB; prints `inflate SET ours_MiBps zlib_MiBps ratio`.
set -euo pipefail
data="$B64/bench-inflate-data"
python3 "$ROOT/bench/inflate/make_data.py" "$data" >&2
args=()
for set in text source binary compressed; do
  args+=("$set" "Z:$data/$set.raw" "Z:$data/$set.deflate")
done
"$ROOT/cmake/wine-run" --prefix "$WINEPREFIX" "$B64/bench/inflate/bench_inflate.exe" "${args[@]}" | tr -d '\r'
