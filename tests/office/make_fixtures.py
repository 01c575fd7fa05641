#!/usr/bin/env python3
"""Office fixtures that need deflated entries: a DOCX with docProps/thumbnail.png written by Python's
zipfile and an ODT with Thumbnails/thumbnail.png as LibreOffice lays it out (mimetype stored first, the
rest deflated), a deflated DOCX and ODT of many paragraphs (the bases of the damaged-file cases), and
packages whose document, content, styles or meta part inflates to 1 GiB. Usage: make_fixtures.py BUILD_DIR"""
import argparse
import os
import struct
import zipfile
import zlib

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("build", help="the build folder")
out = os.path.join(parser.parse_args().build, "fixtures", "office")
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


def put(z, entry, data):
    """Adds an entry deflated; an ODF "mimetype" entry is stored, as the format asks."""
    if entry == "mimetype":
        z.writestr(zipfile.ZipInfo(entry), data, compress_type=zipfile.ZIP_STORED)
    else:
        z.writestr(entry, data)


def write(name, entries):
    path = os.path.join(out, name)
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for entry, data in entries:
            put(z, entry, data)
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
            put(z, e, data)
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

# ODT packages.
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
MANIFEST = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest '
            'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">'
            '<manifest:file-entry manifest:full-path="/" manifest:media-type="%s"/></manifest:manifest>' % MIMETYPE)


def odt_content(body, automatic=""):
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document-content %s office:version="1.3">'
            '<office:automatic-styles>%s</office:automatic-styles><office:body><office:text>%s</office:text>'
            '</office:body></office:document-content>' % (NS, automatic, body))


def odt_styles(inner):
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document-styles %s><office:styles>%s</office:styles>'
            '</office:document-styles>' % (NS, inner))


def odt_meta(inner):
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document-meta %s><office:meta>%s</office:meta>'
            '</office:document-meta>' % (NS, inner))


write("thumbnail.odt", [("mimetype", MIMETYPE), ("content.xml", odt_content("<text:p>x</text:p>")),
                        ("styles.xml", odt_styles("")), ("meta.xml", odt_meta("<dc:title>Thumb</dc:title>")),
                        ("Thumbnails/thumbnail.png", png(16, 8, (200, 30, 30))),
                        ("META-INF/manifest.xml", MANIFEST)])

# Headings, styled spans, nested lists, a table, links, notes, a picture and a text box, repeated: the base
# of the damaged copies.
automatic = ('<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/>'
             '</style:style><text:list-style style:name="L1"><text:list-level-style-number text:level="1" '
             'text:start-value="3"/><text:list-level-style-bullet text:level="2"/></text:list-style>')
parts = []
for i in range(40):
    parts.append('<text:h text:outline-level="%d">Heading %d<text:bookmark text:name="b%d"/></text:h>' % (1 + i % 2, i, i))
    parts.append('<text:p>Text <text:span text:style-name="T1">bold</text:span><text:s text:c="3"/>'
                 '<text:a xlink:href="#Heading %d|outline">back</text:a> <text:a xlink:href="http://example.com/">out'
                 '</text:a><text:note text:note-class="%s"><text:note-citation>1</text:note-citation><text:note-body>'
                 '<text:p>note %d</text:p></text:note-body></text:note></text:p>' % (i, "endnote" if i % 3 else "footnote", i))
    parts.append('<text:list text:style-name="L1"><text:list-item><text:p>item</text:p><text:list><text:list-item>'
                 '<text:p>inner</text:p></text:list-item></text:list></text:list-item></text:list>')
    parts.append('<table:table><table:table-header-rows><table:table-row><table:table-cell><text:p>head</text:p>'
                 '</table:table-cell></table:table-row></table:table-header-rows><table:table-row><table:table-cell>'
                 '<text:p>cell %d</text:p></table:table-cell><table:covered-table-cell/></table:table-row></table:table>' % i)
    parts.append('<text:p><draw:frame svg:width="2cm"><draw:image xlink:href="Pictures/a.png"/><svg:desc>pic</svg:desc>'
                 '</draw:frame><draw:frame><draw:text-box><text:p>boxed</text:p></draw:text-box></draw:frame></text:p>')
write("many.odt", [("mimetype", MIMETYPE), ("content.xml", odt_content("".join(parts), automatic)),
                   ("styles.xml", odt_styles('<style:style style:name="Quotations" style:family="paragraph"/>')),
                   ("meta.xml", odt_meta("<dc:title>Many</dc:title><meta:initial-creator>A</meta:initial-creator>")),
                   ("Pictures/a.png", png(4, 4, (0, 0, 255))), ("META-INF/manifest.xml", MANIFEST)])

plain = odt_content('<text:p>kept</text:p>')
# The content part: a paragraph, then a comment that runs on for a gibibyte.
split = plain.index("</office:text>")
bomb("content-bomb.odt", "content.xml", (plain[:split] + "<!--").encode(), ("-->" + plain[split:]).encode(),
     [("mimetype", MIMETYPE)])
# The styles part: one bold style, then blanks for a gibibyte.
bomb("styles-bomb.odt", "styles.xml",
     ('<office:document-styles %s><office:styles><style:style style:name="B"><style:text-properties '
      'fo:font-weight="bold"/></style:style>' % NS).encode(), b"</office:styles></office:document-styles>",
     [("mimetype", MIMETYPE),
      ("content.xml", odt_content('<text:p><text:span text:style-name="B">Bold</text:span></text:p>'))])
# The meta part: a title, then blanks for a gibibyte.
bomb("meta-bomb.odt", "meta.xml", ('<office:document-meta %s><office:meta><dc:title>Big</dc:title>' % NS).encode(),
     b"</office:meta></office:document-meta>", [("mimetype", MIMETYPE), ("content.xml", plain)])
