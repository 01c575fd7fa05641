#!/bin/bash
# Makes the real PDF files of the document reader's checks into a folder (default $TAV_BUILD/real-pdf or
# build/real-pdf) and compares what `./run inspect FILE --text` reads of each with pdfinfo, `qpdf --json` and
# `pdftotext -raw` (tests/pdf/check-real.py). Not run by `./run test`. Installs the tools it needs.
# The files: a Writer document (title, author, three heading levels, internal and web links) exported by
# LibreOffice; a groff manual page through ps2pdf; a pycairo file (CID fonts with ToUnicode, accents, outline,
# links); the pdfTeX manual of libtasn1-doc (Type 1 fonts, named destinations). Of each: qpdf's object-stream
# and linearized copies, encrypted copies R2 to R6 (user password "user", owner password "owner"), one with an
# empty user password, and one whose startxref is destroyed.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
case "${1:-}" in -*) echo "usage: tests/pdf/make-real.sh [FOLDER]" >&2; exit 2 ;; esac
[ $# -le 1 ] || { echo "usage: tests/pdf/make-real.sh [FOLDER]" >&2; exit 2; }
OUT="${1:-${TAV_BUILD:-$ROOT/build}/real-pdf}"
mkdir -p "$OUT"

source "$ROOT/tools/packages.sh"
install_missing poppler-utils qpdf ghostscript pandoc groff-base gzip python3-cairo libtasn1-doc fonts-dejavu-core
command -v soffice >/dev/null || install_missing libreoffice-writer
cd "$OUT"

# Writer: pandoc writes the DOCX (title, author, headings of three levels, a link to a heading, a web link),
# LibreOffice exports it with its bookmarks as the outline.
cat > writer.md <<'MD'
---
title: The Lighthouse Keeper's Handbook
author: Ada Lovelace
---

# The Station {#station}

A lighthouse stands where the land gives up and the sea begins. See [the lamp](#lamp) for the light itself,
and the [weather service](https://www.example.org/weather) for the forecast.

## The Tower

The tower is built of granite blocks, each cut to fit its neighbours without mortar.

### The Stairs

One hundred and twenty steps lead from the door to the lamp room.

## The Keeper's House

The house holds a kitchen, two bedrooms and a store for oil and wicks.

# The Lamp {#lamp}

The lamp is the reason for everything else. Go back to [the station](#station).

## Lenses

A Fresnel lens bends the light into a beam that reaches twenty miles out to sea.

### Cleaning

The lens is cleaned every morning with a soft cloth and spirit.
MD
pandoc -s writer.md -o writer.docx
soffice --headless --convert-to pdf --outdir "$OUT/lo" writer.docx >/dev/null 2>&1
mv lo/writer.pdf writer.pdf
rm -rf lo

# A manual page through groff and ps2pdf.
zcat /usr/share/man/man1/ls.1.gz | groff -man -Tps > manpage.ps
ps2pdf manpage.ps manpage.pdf
rm -f manpage.ps

# pycairo: DejaVu Sans (embedded as a CID font with ToUnicode), accents, an outline of two levels over two
# pages. No link: the cairo of this Debian release (1.16.0) writes a broken file as soon as a link is tagged
# (a resources dictionary without its brackets, a missing object), which no reader should be compared on.
/usr/bin/python3 - cairo.pdf <<'PY'
import sys, cairo
s = cairo.PDFSurface(sys.argv[1], 595, 842)
s.set_metadata(cairo.PDFMetadata.TITLE, "Caf\u00e9 Notes")
s.set_metadata(cairo.PDFMetadata.AUTHOR, "Ren\u00e9e Fran\u00e7ois")
c = cairo.Context(s)
c.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
def line(y, text, size=14):
    c.set_font_size(size)
    c.move_to(72, y)
    c.show_text(text)
top = s.add_outline(cairo.PDF_OUTLINE_ROOT, "Premi\u00e8re page", "page=1 pos=[72 72]", cairo.PDF_OUTLINE_FLAG_OPEN)
s.add_outline(top, "D\u00e9tails", "page=1 pos=[72 200]", 0)
s.add_outline(cairo.PDF_OUTLINE_ROOT, "Seconde page", "page=2 pos=[72 80]", 0)
line(100, "Caf\u00e9 cr\u00e8me, na\u00efve fa\u00e7ade, \u00c6r\u00f8 and \u00fcber.", 18)
line(140, "Les \u00e9l\u00e8ves \u00e9tudient l'\u00e9t\u00e9 \u00e0 Montr\u00e9al.")
line(200, "D\u00e9tails: \u00bd cup, 20 \u00b0C, \u20ac 5.")
s.show_page()
line(100, "Seconde page: \u0153uvre, \u00e6sthetic, \u00df.")
s.show_page()
s.finish()
PY

# pdfTeX: a manual Debian ships.
cp /usr/share/doc/libtasn1-doc/libtasn1.pdf pdftex.pdf

# qpdf's copies of each, and one with startxref destroyed.
for base in writer manpage cairo pdftex; do
  qpdf --object-streams=generate "$base.pdf" "$base-objstm.pdf"
  qpdf --linearize "$base.pdf" "$base-linear.pdf"
  qpdf --allow-weak-crypto --encrypt user owner 40 -- "$base.pdf" "$base-r2.pdf"
  qpdf --allow-weak-crypto --encrypt user owner 128 --use-aes=n -- "$base.pdf" "$base-r3.pdf"
  qpdf --encrypt user owner 128 --use-aes=y -- "$base.pdf" "$base-r4.pdf"
  qpdf --encrypt user owner 256 --force-R5 -- "$base.pdf" "$base-r5.pdf"
  qpdf --encrypt user owner 256 -- "$base.pdf" "$base-r6.pdf"
  qpdf --encrypt "" owner 256 -- "$base.pdf" "$base-r6-open.pdf"
  /usr/bin/python3 - "$base.pdf" "$base-nostartxref.pdf" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.rfind(b"startxref")
data[at:at + 9] = b"startxxxx"
open(sys.argv[2], "wb").write(data)
PY
done
ls -l "$OUT"

# The comparison (skipped with NOCHECK=1).
[ "${NOCHECK:-}" = 1 ] || /usr/bin/python3 "$HERE/check-real.py" "$ROOT" "$OUT"
