#!/bin/bash
# The MOBI reader against libmobi's mobitool on two generated MOBI6 books: 50 MB of HTML in PalmDOC records
# and 20 MB in HUFF/CDIC records. Ours is Mobi::Open (it reads and decompresses the whole text), best of three
# inside the process; mobitool is `mobitool -d` (it writes the decompressed text), best of three.
# Prints `mobi SET ours_s mobitool_s ratio` (ratio = mobitool_s / ours_s) for the sets palmdoc and huff, and says
# so when the two texts differ.
set -euo pipefail
source "$ROOT/tools/packages.sh"
install_missing libmobi-tools
data="$B64/bench-mobi-data"
mkdir -p "$data"
bench() { "$ROOT/cmake/wine-run" --prefix "$WINEPREFIX" "$B64/bench/mobi/bench_mobi.exe" "$@" | tr -d '\r'; }

source "$ROOT/bench/timing.sh"

for set in palmdoc huff; do
  mb=50; [ "$set" = huff ] && mb=20
  book="$data/$set.mobi"
  [ -s "$book" ] || bench make "$set" "$mb" "Z:$book"
  out=$(bench open "Z:$book" "Z:$data/$set-ours.txt")
  ours=$(echo "$out" | awk '/^open /{print $2}')
  ours_bytes=$(echo "$out" | awk '/^open /{print $3}')
  rm -rf "$data/$set-out"; mkdir -p "$data/$set-out"
  theirs=$(best_of mobitool -d -o "$data/$set-out" "$book")
  mobitool -d -o "$data/$set-out" "$book" >/dev/null
  their_bytes=$(stat -c %s "$data/$set-out/$set.rawml")
  echo "$set: text bytes ours $ours_bytes mobitool $their_bytes" >&2
  cmp -s "$data/$set-ours.txt" "$data/$set-out/$set.rawml" || echo "$set: the two texts differ" >&2
  awk -v s="$set" -v o="$ours" -v t="$theirs" 'BEGIN { printf "mobi %s %.3f %.3f %.2f\n", s, o, t, t / o }'
done
