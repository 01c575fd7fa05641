#!/usr/bin/env python3
"""An ODT of about 1,000 pages (about 5 MB of text): headings at two levels, numbered and bulleted lists,
tables with a header row, footnotes and 20 PNG pictures, without text:section (whose content pandoc
skips). Usage: make_data.py FOLDER (writes FOLDER/book.odt)."""
import argparse
import os
import random
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from words import WORDS, png  # noqa: E402

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("folder")
folder = parser.parse_args().folder
os.makedirs(folder, exist_ok=True)
path = os.path.join(folder, "book.odt")
random.seed(7)

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:dc="http://purl.org/dc/elements/1.1/" '
      'xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"')
MIMETYPE = "application/vnd.oasis.opendocument.text"


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def sentence(n):
    return " ".join(random.choice(WORDS) for _ in range(n))


def para(inner, style="Text_20_body"):
    return '<text:p text:style-name="%s">%s</text:p>' % (style, inner)


body = []
pictures = 20
total = 0
notes = 0
chapter = 0
picture_at = set(random.sample(range(1, 200), pictures))
while total < 5_000_000:
    chapter += 1
    body.append('<text:h text:style-name="Heading_20_1" text:outline-level="1">Chapter %d %s</text:h>'
                % (chapter, esc(sentence(3))))
    for section in range(3):
        body.append('<text:h text:style-name="Heading_20_2" text:outline-level="2">Section %d.%d %s</text:h>'
                    % (chapter, section + 1, esc(sentence(4))))
        for p in range(8):
            text = sentence(random.randint(40, 120))
            total += len(text)
            inner = (esc(text[: len(text) // 2]) + '<text:span text:style-name="T1">%s</text:span>' % esc(sentence(3))
                     + esc(text[len(text) // 2:]))
            if p == 3:
                notes += 1
                inner += ('<text:note text:id="ftn%d" text:note-class="footnote"><text:note-citation>%d'
                          '</text:note-citation><text:note-body>%s</text:note-body></text:note>'
                          % (notes, notes, para(esc(sentence(20)), "Footnote")))
            body.append(para(inner))
        items = "".join("<text:list-item>%s</text:list-item>" % para(esc(sentence(12)), "List_20_Contents")
                        for _ in range(4))
        body.append('<text:list text:style-name="%s">%s</text:list>' % ("L1" if section % 2 == 0 else "L2", items))
        rows = "".join("<table:table-row>%s</table:table-row>" % "".join(
            "<table:table-cell>%s</table:table-cell>" % para(esc(sentence(4)), "Table_20_Contents") for _ in range(3))
            for _ in range(3))
        head = "<table:table-header-rows><table:table-row>%s</table:table-row></table:table-header-rows>" % "".join(
            "<table:table-cell>%s</table:table-cell>" % para("Column %d" % c, "Table_20_Heading") for c in range(3))
        body.append('<table:table table:name="T%d_%d"><table:table-column table:number-columns-repeated="3"/>%s%s'
                    '</table:table>' % (chapter, section, head, rows))
    if chapter in picture_at:
        k = sorted(picture_at).index(chapter) + 1
        body.append(para('<draw:frame draw:name="p%d" text:anchor-type="as-char" svg:width="5cm" svg:height="5cm">'
                         '<draw:image xlink:href="Pictures/image%d.png"/><svg:desc>Picture %d</svg:desc></draw:frame>'
                         % (k, k, k)))
for k in range(len([c for c in picture_at if c <= chapter]) + 1, pictures + 1):
    body.append(para('<draw:frame draw:name="p%d" svg:width="5cm"><draw:image xlink:href="Pictures/image%d.png"/>'
                     '</draw:frame>' % (k, k)))

automatic = ('<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/>'
             '</style:style><text:list-style style:name="L1"><text:list-level-style-number text:level="1" '
             'style:num-format="1"/></text:list-style><text:list-style style:name="L2"><text:list-level-style-bullet '
             'text:level="1" text:bullet-char="*"/></text:list-style>')
content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content %s office:version="1.3">'
           '<office:automatic-styles>%s</office:automatic-styles><office:body><office:text>%s</office:text>'
           '</office:body></office:document-content>' % (NS, automatic, "".join(body)))
styles = ('<?xml version="1.0" encoding="UTF-8"?><office:document-styles %s office:version="1.3"><office:styles>'
          '<style:style style:name="Standard" style:family="paragraph"/>'
          '<style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph" '
          'style:parent-style-name="Standard"/>'
          '<style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph">'
          '<style:text-properties fo:font-weight="bold"/></style:style>'
          '<style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph" '
          'style:parent-style-name="Heading_20_1"/></office:styles></office:document-styles>' % NS)
meta = ('<?xml version="1.0" encoding="UTF-8"?><office:document-meta %s office:version="1.3"><office:meta>'
        '<dc:title>Benchmark book</dc:title><meta:initial-creator>Bench</meta:initial-creator></office:meta>'
        '</office:document-meta>' % NS)
manifest = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:'
            'opendocument:xmlns:manifest:1.0" manifest:version="1.3"><manifest:file-entry manifest:full-path="/" '
            'manifest:media-type="%s"/>%s</manifest:manifest>' % (MIMETYPE, "".join(
                '<manifest:file-entry manifest:full-path="%s" manifest:media-type="text/xml"/>' % n
                for n in ("content.xml", "styles.xml", "meta.xml"))))
tmp = path + ".part"
with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("mimetype"), MIMETYPE, compress_type=zipfile.ZIP_STORED)
    z.writestr("content.xml", content)
    z.writestr("styles.xml", styles)
    z.writestr("meta.xml", meta)
    for k in range(1, pictures + 1):
        z.writestr("Pictures/image%d.png" % k, png(k, 200, 200))
    z.writestr("META-INF/manifest.xml", manifest)
os.replace(tmp, path)
print("book.odt: %d chapters, %d characters of text, %d notes" % (chapter, total, notes), file=sys.stderr)
