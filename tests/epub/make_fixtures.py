#!/usr/bin/env python3
"""EPUB fixtures that need deflated entries: a chapter that inflates to 1 GiB, a picture entry of
70 MiB, a small book whose entries are all deflated, and a deflated book with a navigation document,
an NCX, a style sheet and a cover picture (for the tests that change bytes at random).
Usage: make_fixtures.py BUILD_DIR"""
import argparse
import os
import zipfile

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("build", help="the build folder")
out = os.path.join(parser.parse_args().build, "fixtures", "epub")
os.makedirs(out, exist_ok=True)

CONTAINER = ('<?xml version="1.0"?><container xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
             '<rootfiles><rootfile full-path="OEBPS/content.opf"/></rootfiles></container>')


def package(items, spine):
    return ('<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata '
            'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Fixture</dc:title></metadata><manifest>'
            + items + '</manifest><spine>' + spine + '</spine></package>')


def start(z):
    z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip", compress_type=zipfile.ZIP_STORED)
    z.writestr("META-INF/container.xml", CONTAINER)


def write(name, fill):
    path = os.path.join(out, name)
    if os.path.exists(path):
        return
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        start(z)
        fill(z)
    os.replace(path + ".part", path)


def bomb(z):
    z.writestr("OEBPS/content.opf", package(
        '<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>', '<itemref idref="c"/>'))
    with z.open("OEBPS/c.xhtml", "w", force_zip64=True) as f:
        # One short paragraph, then a comment that runs on for a gibibyte.
        f.write(b'<html><body><p>x</p><!--')
        chunk = b" " * (1 << 20)
        for _ in range(1024):
            f.write(chunk)
        f.write(b"--></body></html>")


def big_picture(z):
    z.writestr("OEBPS/content.opf", package(
        '<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>'
        '<item id="p" href="big.png" media-type="image/png" properties="cover-image"/>', '<itemref idref="c"/>'))
    z.writestr("OEBPS/c.xhtml", '<html><body><p><img src="big.png" alt="big"/></p></body></html>')
    with z.open("OEBPS/big.png", "w", force_zip64=True) as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        chunk = b"\x00" * (1 << 20)
        for _ in range(70):
            f.write(chunk)


def deflated(z):
    z.writestr("OEBPS/content.opf", package(
        '<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>', '<itemref idref="c"/>'))
    z.writestr("OEBPS/c.xhtml", '<html><body><p>' + 'word ' * 20000 + '</p></body></html>')


def sample(z):
    z.writestr("OEBPS/content.opf", package(
        '<item id="c1" href="text/c1.xhtml" media-type="application/xhtml+xml"/>'
        '<item id="c2" href="text/c2.xhtml" media-type="application/xhtml+xml"/>'
        '<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>'
        '<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>'
        '<item id="css" href="style.css" media-type="text/css"/>'
        '<item id="p" href="images/p.png" media-type="image/png" properties="cover-image"/>',
        '<itemref idref="c1"/><itemref idref="c2"/>'))
    z.writestr("OEBPS/text/c1.xhtml",
               '<html><head><link rel="stylesheet" href="../style.css"/></head><body><h1 id="a">One</h1>'
               '<p>Text <a href="c2.xhtml#b">link</a> <img src="../images/p.png"/></p>'
               '<table><tr><td>cell</td></tr></table>' + '<p>more words here</p>' * 40 + '</body></html>')
    z.writestr("OEBPS/text/c2.xhtml", '<html><body><h2 id="b">Two</h2><ul><li>item</li></ul></body></html>')
    z.writestr("OEBPS/nav.xhtml", '<nav epub:type="toc"><ol><li><a href="text/c1.xhtml">One</a><ol><li>'
               '<a href="text/c2.xhtml#b">Two</a></li></ol></li></ol></nav>')
    z.writestr("OEBPS/toc.ncx", '<ncx><navMap><navPoint><navLabel><text>One</text></navLabel>'
               '<content src="text/c1.xhtml"/></navPoint></navMap></ncx>')
    z.writestr("OEBPS/style.css", "h1 { text-align: center } .x { font-weight: bold }")
    z.writestr("OEBPS/images/p.png", PNG)


# A 1 x 1 PNG.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415478"
                    "9c63f8cfc000000301010000c9fe92ef0000000049454e44ae426082")

write("bomb.epub", bomb)
write("sample.epub", sample)
write("bigpicture.epub", big_picture)
write("deflated.epub", deflated)
