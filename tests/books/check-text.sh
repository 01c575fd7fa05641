#!/bin/bash
# Compares what `./run inspect FILE --text` reads of each file with a reference text: FILE.ref.txt
# when make-real.sh wrote one beside it, else pandoc's plain text of the file as HTML. Prints, per
# file, the share of the reference's words found in ours and of ours found in the reference
# (words: runs of two or more letters, case-insensitive, counted with repeats), then the inspect
# lines other than the text. Usage: tests/books/check-text.sh FILE...
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
[ $# -ge 1 ] || { echo "usage: tests/books/check-text.sh FILE..." >&2; exit 2; }
for f in "$@"; do
  case "$f" in -*) echo "usage: tests/books/check-text.sh FILE... (no options)" >&2; exit 2 ;; esac
done
for f in "$@"; do
  ours="$(mktemp)"; ref="$(mktemp)"
  "$ROOT/run" inspect "$f" --text 2>/dev/null > "$ours.lines"
  grep -v '^chapter [0-9]* text: ' "$ours.lines" | sed 's/^/  /'
  grep '^chapter [0-9]* text: ' "$ours.lines" | sed 's/^chapter [0-9]* text: //' > "$ours"
  if [ -f "$f.ref.txt" ]; then cp "$f.ref.txt" "$ref"; else pandoc -f html -t plain "$f" > "$ref"; fi
  python3 - "$ref" "$ours" "$f" <<'PY'
import collections, re, sys
def words(path, escaped):
    text = open(path, encoding="utf-8", errors="replace").read()
    if escaped:  # inspect writes LF as \n and a backslash as \\
        text = re.sub(r"\\(.)", lambda m: "\n" if m.group(1) == "n" else m.group(1), text)
    return collections.Counter(w.lower() for w in re.findall(r"[^\W\d_]{2,}", text))
ref, ours = words(sys.argv[1], False), words(sys.argv[2], True)
common = sum((ref & ours).values())
print(f"{sys.argv[3]}: {100 * common / max(1, sum(ref.values())):.1f} % of the reference's words in ours, "
      f"{100 * common / max(1, sum(ours.values())):.1f} % of ours in the reference")
PY
  rm -f "$ours" "$ours.lines" "$ref"
done
