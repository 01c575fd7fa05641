#!/usr/bin/env python3
"""Office fixtures that need deflated entries: a DOCX with docProps/thumbnail.png written by Python's
zipfile, a deflated DOCX of many paragraphs (the base of the damaged-file cases), and packages whose
document or styles part inflates to 1 GiB. Usage: make_fixtures.py BUILD_DIR"""
import os
import struct
import sys
import zipfile
import zlib

out = os.path.join(sys.argv[1], "fixtures", "office")
os.makedirs(out, exist_ok=True)

W = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
RELS = ('<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        'officeDocument" Target="word/document.xml"/></Relationships>')


def document(body):
    return '<?xml version="1.0" encoding="UTF-8"?><w:document %s><w:body>%s</w:body></w:document>' % (W, body)


def png(width, height, rgb):
    row = b"\x00" + bytes(rgb) * width
    raw = zlib.compress(row * height)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", raw) + chunk(b"IEND", b""))


def write(name, entries):
    path = os.path.join(out, name)
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for entry, data in entries:
            z.writestr(entry, data)
    os.replace(tmp, path)


write("thumbnail.docx", [("_rels/.rels", RELS), ("word/document.xml", document('<w:p><w:r><w:t>x</w:t></w:r></w:p>')),
                         ("docProps/thumbnail.png", png(16, 8, (200, 30, 30)))])

# Headings, lists, a table, a hyperlink and a footnote, repeated: the base of the damaged copies.
rels = ('<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId5" Type="hyperlink" Target="http://example.com/" TargetMode="External"/>'
        '<Relationship Id="rId7" Type="image" Target="media/a.png"/></Relationships>')
parts = []
for i in range(40):
    parts.append('<w:p><w:pPr><w:pStyle w:val="Heading%d"/></w:pPr><w:r><w:t>Heading %d</w:t></w:r></w:p>' % (1 + i % 2, i))
    parts.append('<w:p><w:pPr><w:numPr><w:ilvl w:val="%d"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>item</w:t></w:r></w:p>' % (i % 3))
    parts.append('<w:p><w:hyperlink r:id="rId5"><w:r><w:t>link</w:t></w:r></w:hyperlink><w:r><w:footnoteReference w:id="%d"/></w:r>'
                 '<w:r><w:drawing><wp:extent cx="952500" cy="1"/><a:blip r:embed="rId7"/></w:drawing></w:r></w:p>' % (1 + i % 3))
    parts.append('<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell %d</w:t></w:r></w:p></w:tc><w:tc/></w:tr></w:tbl>' % i)
styles = ('<w:styles %s><w:style w:styleId="Heading1"><w:name w:val="heading 1"/></w:style>'
          '<w:style w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Heading1"/></w:style></w:styles>' % W)
numbering = ('<w:numbering %s><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/></w:lvl>'
             '<w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum>'
             '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>' % W)
notes = '<w:footnotes %s>%s</w:footnotes>' % (W, "".join(
    '<w:footnote w:id="%d"><w:p><w:r><w:t>note %d</w:t></w:r></w:p></w:footnote>' % (i, i) for i in range(1, 4)))
write("many.docx", [("_rels/.rels", RELS), ("word/document.xml", document("".join(parts))),
                    ("word/_rels/document.xml.rels", rels), ("word/styles.xml", styles),
                    ("word/numbering.xml", numbering), ("word/footnotes.xml", notes),
                    ("word/media/a.png", png(4, 4, (0, 0, 255)))])


def bomb(name, entry, head, tail, other):
    path = os.path.join(out, name)
    if os.path.exists(path):
        return
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for e, data in other:
            z.writestr(e, data)
        with z.open(entry, "w", force_zip64=True) as f:
            f.write(head)
            chunk = b" " * (1 << 20)
            for _ in range(1024):
                f.write(chunk)
            f.write(tail)
    os.replace(tmp, path)


body = document('<w:p><w:r><w:t>kept</w:t></w:r></w:p>').encode()
# The document part: a paragraph, then a comment that runs on for a gibibyte.
split = body.index(b"</w:body>")
bomb("document-bomb.docx", "word/document.xml", body[:split] + b"<!--", b"-->" + body[split:], [("_rels/.rels", RELS)])
# The styles part: one heading style, then blanks for a gibibyte.
bomb("styles-bomb.docx", "word/styles.xml",
     ('<w:styles %s><w:style w:styleId="H"><w:name w:val="heading 1"/></w:style>' % W).encode(), b"</w:styles>",
     [("_rels/.rels", RELS), ("word/document.xml", document(
         '<w:p><w:pPr><w:pStyle w:val="H"/></w:pPr><w:r><w:t>Head</w:t></w:r></w:p>'))])
