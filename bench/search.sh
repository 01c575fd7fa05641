#!/bin/bash
# The search's FindText (64-bit, under Wine) against RE2 (native) and, on the well-behaved rows,
# std::wregex (under Wine, large stack), on the same texts (bench/search/make_data.py). Prints
# `search ROW CHARS ours_ms re2_ms stdregex_ms|- ratio outcome` (ratio = re2_ms / ours_ms).
set -euo pipefail
source "$ROOT/tools/packages.sh"
install_missing libre2-dev
data="$B64/bench-search-data"
python3 "$ROOT/bench/search/make_data.py" "$data"
g++ -O2 -std=c++17 -o "$data/re2_search" "$ROOT/bench/search/re2_main.cpp" -lre2
"$data/re2_search" "$data" > "$data/re2.txt"
"$ROOT/cmake/wine-run" --prefix "$WINEPREFIX" "$B64/bench/search/bench_search.exe" "Z:$data" | tr -d '\r' > "$data/ours.txt"
awk 'NR == FNR { re2[$1] = $2; next }
     { ratio = $3 > 0 ? re2[$1] / $3 : 0
       printf "search %s %s %s %s %s %.2f %s\n", $1, $2, $3, re2[$1], $4, ratio, $5 }' "$data/re2.txt" "$data/ours.txt"
