#!/usr/bin/env python3
"""A DOCX of about 1,000 pages (about 5 MB of text): headings at two levels, numbered and bulleted lists,
tables, footnotes and 20 PNG pictures. Usage: make_data.py FOLDER (writes FOLDER/book.docx)."""
import argparse
import os
import random
import struct
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from words import WORDS  # noqa: E402

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("folder")
folder = parser.parse_args().folder
os.makedirs(folder, exist_ok=True)
path = os.path.join(folder, "book.docx")
random.seed(7)

W = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
     'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
     'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
     'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"')


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def sentence(n):
    return " ".join(random.choice(WORDS) for _ in range(n))


def run(text, props=""):
    return '<w:r>%s<w:t xml:space="preserve">%s</w:t></w:r>' % ("<w:rPr>%s</w:rPr>" % props if props else "", esc(text))


def para(inner, ppr=""):
    return "<w:p>%s%s</w:p>" % ("<w:pPr>%s</w:pPr>" % ppr if ppr else "", inner)


def png(width, height, seed):
    rnd = random.Random(seed)
    rows = b"".join(b"\x00" + bytes(rnd.randrange(256) for _ in range(width * 3)) for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


body = []
notes = []
pictures = 20
total = 0
note_id = 0
chapter = 0
picture_at = set(random.sample(range(1, 200), pictures))
while total < 5_000_000:
    chapter += 1
    body.append(para(run("Chapter %d %s" % (chapter, sentence(3))), '<w:pStyle w:val="Heading1"/>'))
    for section in range(3):
        body.append(para(run("Section %d.%d %s" % (chapter, section + 1, sentence(4))), '<w:pStyle w:val="Heading2"/>'))
        for p in range(8):
            text = sentence(random.randint(40, 120))
            total += len(text)
            inner = run(text[: len(text) // 2]) + run(sentence(3), "<w:b/>") + run(text[len(text) // 2:])
            if p == 3:
                note_id += 1
                notes.append('<w:footnote w:id="%d"><w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p></w:footnote>'
                             % (note_id, esc(sentence(20))))
                inner += '<w:r><w:rPr><w:vertAlign w:val="superscript"/></w:rPr><w:footnoteReference w:id="%d"/></w:r>' % note_id
            body.append(para(inner))
        for i in range(4):
            body.append(para(run(sentence(12)), '<w:numPr><w:ilvl w:val="%d"/><w:numId w:val="%d"/></w:numPr>'
                             % (i % 2, 1 + section % 2)))
        rows = "".join("<w:tr>%s</w:tr>" % "".join("<w:tc>%s</w:tc>" % para(run(sentence(4))) for _ in range(3))
                       for _ in range(4))
        body.append("<w:tbl><w:tblPr/>%s</w:tbl>" % rows)
    if chapter in picture_at and len([c for c in picture_at if c <= chapter]) <= pictures:
        k = sorted(picture_at).index(chapter) + 1
        body.append(para('<w:r><w:drawing><wp:inline><wp:extent cx="1905000" cy="1905000"/><wp:docPr id="%d" '
                         'name="p" descr="Picture %d"/><a:graphic><a:graphicData><pic:pic><pic:blipFill>'
                         '<a:blip r:embed="rIdImg%d"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>'
                         '</wp:inline></w:drawing></w:r>' % (k, k, k)))
used = sorted(c for c in picture_at if c <= chapter)[:pictures]
if len(used) < pictures:  # the book was shorter than the picked chapters: the rest at the end
    for k in range(len(used) + 1, pictures + 1):
        body.append(para('<w:r><w:drawing><wp:inline><wp:extent cx="1905000" cy="1905000"/><wp:docPr id="%d" '
                         'descr="Picture %d"/><a:blip r:embed="rIdImg%d"/></wp:inline></w:drawing></w:r>' % (k, k, k)))

document = '<?xml version="1.0" encoding="UTF-8"?><w:document %s><w:body>%s<w:sectPr/></w:body></w:document>' % (
    W, "".join(body))
styles = ('<?xml version="1.0" encoding="UTF-8"?><w:styles %s>'
          '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/></w:style>'
          '<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/></w:style></w:styles>' % W)
numbering = ('<?xml version="1.0" encoding="UTF-8"?><w:numbering %s>'
             '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>'
             '</w:lvl><w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="lowerLetter"/></w:lvl></w:abstractNum>'
             '<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/></w:lvl>'
             '<w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum>'
             '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num><w:num w:numId="2"><w:abstractNumId w:val="1"/>'
             '</w:num></w:numbering>' % W)
footnotes = ('<?xml version="1.0" encoding="UTF-8"?><w:footnotes %s><w:footnote w:type="separator" w:id="-1">'
             '<w:p><w:r><w:separator/></w:r></w:p></w:footnote>%s</w:footnotes>' % (W, "".join(notes)))
rels = "".join('<Relationship Id="rIdImg%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
               'relationships/image" Target="media/image%d.png"/>' % (k, k) for k in range(1, pictures + 1))
RELS_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
content_types = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
                 'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
                 'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" '
                 'ContentType="image/png"/><Override PartName="/word/document.xml" ContentType="application/vnd.'
                 'openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/styles.xml" '
                 'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/><Override '
                 'PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.'
                 'wordprocessingml.numbering+xml"/><Override PartName="/word/footnotes.xml" ContentType="application/'
                 'vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"/></Types>')
tmp = path + ".part"
with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", content_types)
    z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="%s"><Relationship Id="rId1" Type="http://'
               'schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
               '</Relationships>' % RELS_NS)
    z.writestr("word/document.xml", document)
    z.writestr("word/_rels/document.xml.rels", '<?xml version="1.0"?><Relationships xmlns="%s">%s</Relationships>'
               % (RELS_NS, rels + '<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/'
                  '2006/relationships/styles" Target="styles.xml"/><Relationship Id="rIdN" Type="http://schemas.'
                  'openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>'
                  '<Relationship Id="rIdF" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
                  'footnotes" Target="footnotes.xml"/>'))
    z.writestr("word/styles.xml", styles)
    z.writestr("word/numbering.xml", numbering)
    z.writestr("word/footnotes.xml", footnotes)
    for k in range(1, pictures + 1):
        z.writestr("word/media/image%d.png" % k, png(200, 200, k))
os.replace(tmp, path)
print("book.docx: %d chapters, %d characters of text, %d notes" % (chapter, total, note_id), file=sys.stderr)
