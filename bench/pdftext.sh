#!/bin/bash
# The own PDF reader's text extraction against pdftotext, and its opening against pdfinfo, in one process each
# (best of three, a fresh open each time). Prints `pdftext SET ours_ms pdftotext_ms ratio` and
# `pdfopen SET ours_ms pdfinfo_ms ratio` (ratio = theirs / ours). Extra FILE arguments join the text sets.
set -euo pipefail
source "$ROOT/tools/packages.sh"
install_missing poppler-utils ghostscript
command -v soffice >/dev/null || install_missing libreoffice-writer-nogui
data="$B64/bench-pdftext-data"
python3 "$ROOT/bench/pdftext/make_data.py" "$data" >&2

source "$ROOT/bench/timing.sh"

compare() { # label mode tool-command set=file...
  local label="$1" mode="$2" tool="$3"; shift 3
  local args=() sets=() files=()
  for pair in "$@"; do
    sets+=("${pair%%=*}"); files+=("${pair#*=}")
    args+=("${pair%%=*}" "Z:${pair#*=}")
  done
  local out
  out=$("$ROOT/cmake/wine-run" --prefix "$WINEPREFIX" "$B64/bench/pdftext/bench_pdftext.exe" "$mode" "${args[@]}" |
    tr -d '\r')
  for k in "${!sets[@]}"; do
    local ours theirs
    ours=$(echo "$out" | awk -v s="${sets[$k]}" '$1 == s { print $2 }')
    if [ "$tool" = pdftotext ]; then
      theirs=$(best_of_ms pdftotext "${files[$k]}" /dev/null)
    else
      theirs=$(best_of_ms pdfinfo "${files[$k]}")
    fi
    awk -v l="$label" -v s="${sets[$k]}" -v o="$ours" -v t="$theirs" \
      'BEGIN { printf "%s %s %.1f %.1f %.2f\n", l, s, o, t, (o > 0 ? t / o : 0) }'
  done
}

text_sets=("pages2000=$data/pages2000.pdf" "pages2000-objstm=$data/pages2000-objstm.pdf"
  "glyphs50000=$data/glyphs50000.pdf")
[ -f "$data/writer.pdf" ] && text_sets+=("writer=$data/writer.pdf")
[ -f "$data/ps2pdf.pdf" ] && text_sets+=("ps2pdf=$data/ps2pdf.pdf")
for f in "$@"; do text_sets+=("$(basename "$f")=$(realpath "$f")"); done
compare pdftext text pdftotext "${text_sets[@]}"
compare pdfopen open pdfinfo "pages20000=$data/pages20000.pdf" "pages20000-nostartxref=$data/pages20000-nostartxref.pdf"
