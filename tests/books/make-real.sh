#!/bin/bash
# Makes the real book files of the reader tests from sample.md (and from documents Debian ships)
# into a folder, default $TAV_BUILD/real or build/real. Not run by `./run test`: these are the
# files to check by hand with `./run inspect FILE --text`. Installs the tools it needs.
# Each reader adds its lines below.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
case "${1:-}" in -*) echo "usage: tests/books/make-real.sh [FOLDER]" >&2; exit 2 ;; esac
[ $# -le 1 ] || { echo "usage: tests/books/make-real.sh [FOLDER]" >&2; exit 2; }
OUT="${1:-${TAV_BUILD:-$ROOT/build}/real}"
mkdir -p "$OUT"

source "$ROOT/tools/packages.sh"
install_missing pandoc calibre python3
command -v soffice >/dev/null || install_missing libreoffice-writer

# The sample and its two pictures (solid PNGs written without any imaging library).
cp "$HERE/sample.md" "$OUT/sample.md"
python3 - "$OUT" <<'PY'
import struct, sys, zlib
def png(path, width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
png(sys.argv[1] + "/tower.png", 120, 80, (40, 60, 120))
png(sys.argv[1] + "/barometer.png", 64, 96, (150, 110, 40))
PY
cd "$OUT"

# FB2 and FB3: calibre's quick-start guide (the EPUB Debian's calibre ships) converted by
# ebook-convert, with pandoc's plain text of the EPUB as reference; pandoc's FB2 of the sample and
# the same file zipped as .fbz, with the FB2's own body text as reference; an FB3 package built here
# (no producer writes FB3).
guide=/usr/share/calibre/quick_start/eng.epub
ebook-convert "$guide" quick-start.fb2 >/dev/null 2>&1
pandoc -f epub -t plain "$guide" -o quick-start.fb2.ref.txt
pandoc -s sample.md -t fb2 -o sample.fb2
rm -f sample.fbz
zip -q sample.fbz sample.fb2
python3 - sample.fb2 > sample.fb2.ref.txt <<'PY'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for body in root.iter("{http://www.gribuser.ru/xml/fictionbook/2.0}body"):
    print("\n".join(body.itertext()))
PY
cp sample.fb2.ref.txt sample.fbz.ref.txt
python3 - sample.fb3 <<'PY'
import sys, zipfile
desc = """<?xml version="1.0" encoding="UTF-8"?>
<fb3-description xmlns="http://www.fictionbook.org/FictionBook3/description" version="1.0">
<title><main>The Lighthouse Keeper's Handbook</main></title>
<fb3-relations>
<subject link="author"><title><main>Ada Lovelace</main></title><first-name>Ada</first-name><last-name>Lovelace</last-name></subject>
<subject link="author"><title><main>Nikolai Lobachevsky</main></title><first-name>Nikolai</first-name><last-name>Lobachevsky</last-name></subject>
</fb3-relations>
<lang>en</lang>
</fb3-description>"""
body = """<?xml version="1.0" encoding="UTF-8"?>
<fb3-body xmlns="http://www.fictionbook.org/FictionBook3/body">
<section id="station"><title><p>The Station</p></title>
<p>A lighthouse stands where the land gives up and the sea begins.<note href="n1">1</note></p>
<p><img src="img1"/></p></section>
<section id="lamp"><title><p>The Lamp</p></title><p>The lamp is the reason for everything else.</p>
<poem><stanza><p>Keep the light,</p><p>keep the log.</p></stanza></poem></section>
<notes><notebody id="n1"><p>The lamp burns paraffin.</p></notebody></notes>
</fb3-body>"""
rels = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="img1" Type="http://www.fictionbook.org/FictionBook3/relationships/image" Target="img/tower.png"/>
</Relationships>"""
pkg = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId0" Type="http://www.fictionbook.org/FictionBook3/relationships/Book" Target="fb3/description.xml"/>
<Relationship Id="rId1" Type="http://www.fictionbook.org/FictionBook3/relationships/cover" Target="fb3/img/tower.png"/>
</Relationships>"""
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("_rels/.rels", pkg)
    z.writestr("fb3/description.xml", desc)
    z.writestr("fb3/body.xml", body)
    z.writestr("fb3/_rels/body.xml.rels", rels)
    z.write("tower.png", "fb3/img/tower.png")
PY

# MOBI family: the same guide through ebook-convert as MOBI6 (PalmDOC-compressed and uncompressed), as a
# MOBI6 + KF8 file, as AZW3 and as a PalmDOC .pdb; pandoc's plain text of the EPUB is the reference of each.
ebook-convert "$guide" quick-start.mobi --mobi-file-type old >/dev/null 2>&1
ebook-convert "$guide" quick-start-uncompressed.mobi --mobi-file-type old --dont-compress >/dev/null 2>&1
ebook-convert "$guide" quick-start-both.mobi --mobi-file-type both >/dev/null 2>&1
ebook-convert "$guide" quick-start.azw3 >/dev/null 2>&1
ebook-convert "$guide" quick-start.pdb --format doc >/dev/null 2>&1
for f in quick-start.mobi quick-start-uncompressed.mobi quick-start-both.mobi quick-start.azw3 quick-start.pdb; do
  cp quick-start.fb2.ref.txt "$f.ref.txt"
done

# EPUB: calibre's English and German quick-start guides as Debian ships them (EPUB 2 with an NCX), the
# English one through ebook-convert as EPUB 3 (a navigation document), and pandoc's EPUB 3 and EPUB 2
# of the sample with its cover picture; pandoc's plain text of each file is the reference (calibre's
# plain text where pandoc cannot read the file: it fails on the German guide's "../" paths).
cp /usr/share/calibre/quick_start/eng.epub quick-start.epub
cp /usr/share/calibre/quick_start/deu.epub quick-start-de.epub
ebook-convert quick-start.epub quick-start-epub3.epub --epub-version 3 >/dev/null 2>&1
pandoc -s sample.md -t epub3 --epub-cover-image=tower.png -o sample-epub3.epub
pandoc -s sample.md -t epub2 --epub-cover-image=tower.png -o sample-epub2.epub
for f in quick-start.epub quick-start-de.epub quick-start-epub3.epub sample-epub3.epub sample-epub2.epub; do
  pandoc -f epub -t plain "$f" -o "$f.ref.txt" 2>/dev/null || ebook-convert "$f" "$f.ref.txt" >/dev/null 2>&1
done

# HTML: pandoc's standalone HTML5 of the sample; the Python policy manual as Debian ships it and
# through pandoc; LibreOffice's HTML export of the sample's DOCX. check-text.sh compares them with
# pandoc's plain text.
pandoc -s sample.md -o sample.html
policy=/usr/share/doc/python3/python-policy.html
if [ -f "$policy" ]; then
  cp "$policy" python-policy.html
  pandoc -s -f html -t html python-policy.html -o python-policy-pandoc.html
fi
pandoc sample.md -o sample.docx
soffice --headless --convert-to html --outdir "$OUT/lo" sample.docx >/dev/null 2>&1
mv lo/sample.html sample-libreoffice.html
cp lo/* . 2>/dev/null || true
rm -rf lo

# lo_convert FILE FORMAT NAME: LibreOffice's conversion of FILE to FORMAT, saved as NAME.
lo_convert() {
  local base
  base="$(basename "${1%.*}")"
  soffice --headless --convert-to "$2" --outdir "$OUT/lo" "$1" >/dev/null 2>&1
  mv "lo/$base.$2" "$3"
  rm -rf lo
}
# libreoffice_text FILE...: LibreOffice's own text export of each file that exists, as FILE.ref.txt.
libreoffice_text() {
  local f
  for f in "$@"; do
    [ -f "$f" ] || continue
    soffice --headless --convert-to txt:Text --outdir "$OUT/lo" "$f" >/dev/null 2>&1
    mv "lo/${f%.*}.txt" "$f.ref.txt"
  done
  rm -rf lo
}

# DOCX: pandoc's DOCX of the sample (made above); LibreOffice's DOCX of the sample's pandoc ODT and of the
# index example LibreOffice ships; ebook-convert's DOCX of calibre's quick-start guide. Reference texts:
# LibreOffice's own text export of each file (check-text.sh reads FILE.ref.txt).
pandoc sample.md -o sample.odt
lo_convert sample.odt docx sample-libreoffice.docx
index=/usr/lib/libreoffice/share/template/common/internal/idxexample.odt
if [ -f "$index" ]; then lo_convert "$index" docx idxexample.docx; fi
ebook-convert "$guide" quick-start.docx >/dev/null 2>&1
libreoffice_text sample.docx sample-libreoffice.docx idxexample.docx quick-start.docx

# ODT: pandoc's ODT of the sample (made above), LibreOffice's ODT of the sample's pandoc DOCX and the index
# example LibreOffice ships. Reference texts: LibreOffice's own text export of each file.
lo_convert sample.docx odt sample-libreoffice.odt
if [ -f "$index" ]; then cp "$index" idxexample.odt; fi
libreoffice_text sample.odt sample-libreoffice.odt idxexample.odt

# RTF: LibreOffice's RTF of the index example it ships and of the sample's pandoc DOCX; pandoc's standalone RTF
# of the sample; ebook-convert's RTF of calibre's quick-start guide. Reference texts: LibreOffice's own text
# export of each file.
pandoc -s sample.md -t rtf -o sample.rtf
lo_convert sample.docx rtf sample-libreoffice.rtf
if [ -f "$index" ]; then lo_convert "$index" rtf idxexample.rtf; fi
ebook-convert "$guide" quick-start.rtf >/dev/null 2>&1
libreoffice_text sample.rtf sample-libreoffice.rtf idxexample.rtf quick-start.rtf

ls -l "$OUT"
