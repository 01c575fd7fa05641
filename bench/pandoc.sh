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
