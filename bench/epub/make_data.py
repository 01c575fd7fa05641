#!/usr/bin/env python3
"""Writes the benchmark EPUBs: an EPUB 3 of 300 chapters (about 5 MB of XHTML), a style sheet of 200
rules, 50 small PNG pictures and a navigation document; the first chapter opens with a picture. The
second file is the same book without cover metadata. Usage: make_data.py OUT.epub NOCOVER.epub"""
import argparse
import os
import random
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from words import WORDS, png  # noqa: E402

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("book", help="the EPUB to write")
parser.add_argument("nocover", help="the same book without cover metadata")
args = parser.parse_args()

rng = random.Random(107)


def sentence():
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(8, 20))).capitalize() + "."


def paragraph(chapter):
    text = " ".join(sentence() for _ in range(rng.randint(3, 6)))
    r = rng.random()
    if r < 0.1:
        text = "<em>" + text[:40] + "</em>" + text[40:]
    elif r < 0.2:
        target = rng.randrange(300)
        text += ' <a href="ch%03d.xhtml#s%d">see</a>' % (target, target)
    return '<p class="c%d">%s</p>' % (rng.randrange(200), text)


def chapter(n):
    parts = ['<?xml version="1.0" encoding="utf-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml" '
             'xmlns:epub="http://www.idpf.org/2007/ops"><head><title>Chapter %d</title>'
             '<link rel="stylesheet" type="text/css" href="../style.css"/></head><body>' % (n + 1),
             '<h1 id="s%d">Chapter %d</h1>' % (n, n + 1)]
    if n == 0 or n % 6 == 0:
        parts.append('<p><img src="../images/p%02d.png" alt="picture"/></p>' % ((n // 6) % 50))
    size = 0
    while size < 16500:
        p = paragraph(n)
        size += len(p)
        parts.append(p)
    if n % 10 == 3:
        parts.append("<ul>" + "".join("<li>%s</li>" % sentence() for _ in range(5)) + "</ul>")
    parts.append("</body></html>")
    return "".join(parts)


def css():
    rules = []
    for i in range(200):
        prop = ["font-weight: bold", "font-style: italic", "text-align: justify", "margin: 0 1em",
                "text-decoration: underline", "font-family: serif"][i % 6]
        rules.append(".c%d { %s }" % (i, prop) if i % 4 else "body div.c%d > p.c%d { %s }" % (i, i, prop))
    return "\n".join(rules)


def write(path, cover):
    chapters = [chapter(n) for n in range(300)]
    manifest = ['<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>',
                '<item id="css" href="style.css" media-type="text/css"/>']
    for i in range(50):
        props = ' properties="cover-image"' if cover and i == 7 else ""
        manifest.append('<item id="p%02d" href="images/p%02d.png" media-type="image/png"%s/>' % (i, i, props))
    manifest += ['<item id="ch%03d" href="text/ch%03d.xhtml" media-type="application/xhtml+xml"/>' % (n, n)
                 for n in range(300)]
    spine = "".join('<itemref idref="ch%03d"/>' % n for n in range(300))
    meta = '<meta name="cover" content="p07"/>' if cover else ""
    opf = ('<?xml version="1.0" encoding="utf-8"?>\n<package xmlns="http://www.idpf.org/2007/opf" version="3.0" '
           'unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
           '<dc:identifier id="id">urn:uuid:bench</dc:identifier><dc:title>Benchmark</dc:title>'
           '<dc:creator>Bench Mark</dc:creator><dc:language>en</dc:language>' + meta +
           '</metadata><manifest>' + "".join(manifest) + '</manifest><spine>' + spine + '</spine></package>')
    nav = ('<?xml version="1.0" encoding="utf-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml" '
           'xmlns:epub="http://www.idpf.org/2007/ops"><head><title>Contents</title></head><body>'
           '<nav epub:type="toc"><ol>' +
           "".join('<li><a href="text/ch%03d.xhtml">Chapter %d</a></li>' % (n, n + 1) for n in range(300)) +
           '</ol></nav></body></html>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip", compress_type=zipfile.ZIP_STORED)
        z.writestr("META-INF/container.xml",
                   '<?xml version="1.0"?><container version="1.0" '
                   'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
                   '<rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
                   '</rootfiles></container>')
        z.writestr("OEBPS/content.opf", opf)
        z.writestr("OEBPS/nav.xhtml", nav)
        z.writestr("OEBPS/style.css", css())
        for i in range(50):
            z.writestr("OEBPS/images/p%02d.png" % i, png(i, 24, 16))
        for n, text in enumerate(chapters):
            z.writestr("OEBPS/text/ch%03d.xhtml" % n, text)
    return sum(len(c) for c in chapters)


global_state = rng.getstate()
size = write(args.book, True)
rng.setstate(global_state)
write(args.nocover, False)
print("xhtml bytes: %d" % size, file=sys.stderr)
