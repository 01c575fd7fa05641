# Shared by the benchmarks that compare with pandoc (sourced): pandoc installed when missing, and the
# word counts of two texts.

source "$ROOT/tools/packages.sh"
ensure_pandoc() { install_missing pandoc; }

# word_counts OURS THEIRS: prints "ours theirs differ" (words: runs of two or more letters; differ in %
# of theirs).
word_counts() {
  python3 - "$1" "$2" <<'PY'
import re, sys
counts = [len(re.findall(r"[^\W\d_]{2,}", open(p, encoding="utf-8", errors="replace").read())) for p in sys.argv[1:]]
print(counts[0], counts[1], "%.1f" % (100.0 * abs(counts[0] - counts[1]) / max(1, counts[1])))
PY
}

# pandoc_best FORMAT FILE: converts FILE from FORMAT to plain text (FILE.pandoc.txt) three times and
# prints the best time in seconds.
pandoc_best() {
  local best="" t0 t1
  for _ in 1 2 3; do
    t0=$(date +%s.%N)
    pandoc -f "$1" -t plain "$2" > "$2.pandoc.txt"
    t1=$(date +%s.%N)
    best=$(awk -v a="$t0" -v b="$t1" -v best="$best" 'BEGIN { t = b - a; if (best == "" || t < best) best = t; print best }')
  done
  echo "$best"
}

# office_bench NAME: the Office benchmark NAME (docx, odt, rtf; also pandoc's input format): bench/NAME/make_data.py
# writes book.NAME once; bench_NAME times OpenOfficeBook and every chapter inside the process under Wine and pandoc
# converts the same file to plain text. Prints "NAME book ours_s pandoc_s ratio" (ratio = pandoc_s / ours_s) and
# the word counts of both texts.
office_bench() {
  local name="$1" data file out best ours words
  ensure_pandoc
  data="$B64/bench-$name-data"
  file="$data/book.$name"
  [ -f "$file" ] || python3 "$ROOT/bench/$name/make_data.py" "$data" >&2
  out=$("$ROOT/cmake/wine-run" --prefix "$WINEPREFIX" "$B64/bench/$name/bench_$name.exe" "Z:$file" | tr -d '\r')
  best=$(pandoc_best "$name" "$file")
  ours=$(echo "$out" | awk '{ print $2 }')
  words=$(word_counts "$file.ours.txt" "$file.pandoc.txt")
  echo "$name book ours_s pandoc_s ratio"
  awk -v name="$name" -v ours="$ours" -v theirs="$best" \
    'BEGIN { printf "%s book %.3f %.3f %.1f\n", name, ours, theirs, theirs / ours }'
  set -- $words
  echo "$name book words ours $1 pandoc $2 differ $3 %"
}

# The e-book benchmarks (epub, fb2): bench_NAME.exe's "book SECONDS WORDS" and "cover SECONDS" lines, then
# pandoc's text and calibre's cover of BOOK. ebook_compare NAME FORMAT BOOK [MORE FILES FOR THE EXE...] sets
# out, ours_book, ours_words, ours_cover, pandoc_s, pandoc_words and meta_s (timing.sh's best_of).
ebook_compare() {
  local name="$1" format="$2" book="$3"; shift 3
  local args=("Z:$book") f
  for f in "$@"; do args+=("Z:$f"); done
  echo "book bytes: $(stat -c %s "$book")" >&2
  source "$ROOT/bench/timing.sh"
  out=$("$ROOT/cmake/wine-run" --prefix "$WINEPREFIX" "$B64/bench/$name/bench_$name.exe" "${args[@]}" | tr -d '\r')
  ours_book=$(echo "$out" | awk '/^book /{print $2}')
  ours_words=$(echo "$out" | awk '/^book /{print $3}')
  ours_cover=$(echo "$out" | awk '/^cover /{print $2}')
  local text
  text="$(dirname "$book")/pandoc.txt"
  pandoc_s=$(best_of pandoc -f "$format" -t plain "$book" -o "$text")
  pandoc -f "$format" -t plain "$book" -o "$text"
  pandoc_words=$(wc -w < "$text")
  meta_s=$(best_of ebook-meta "$book" --get-cover "$(dirname "$book")/cover.png")
}

# ebook_report NAME: the book and cover lines and the word counts (fails beyond 10 % apart).
ebook_report() {
  awk -v n="$1" -v o="$ours_book" -v t="$pandoc_s" 'BEGIN { printf "%s book %.3f %.3f %.1f\n", n, o, t, t / o }'
  awk -v n="$1" -v o="$ours_cover" -v t="$meta_s" 'BEGIN { printf "%s cover %.3f %.3f %.1f\n", n, o, t, t / o }'
}
ebook_words() {
  awk -v n="$1" -v a="$ours_words" -v b="$pandoc_words" \
    'BEGIN { d = (a > b ? a - b : b - a) / b * 100; printf "%s words ours %d pandoc %d (%.1f %%)\n", n, a, b, d; exit (d > 10) }'
}
