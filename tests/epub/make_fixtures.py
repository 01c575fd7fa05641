#!/usr/bin/env python3
"""EPUB fixtures that need deflated entries: a chapter that inflates to 1 GiB, a picture entry of
70 MiB, and a small book whose entries are all deflated. Usage: make_fixtures.py BUILD_DIR"""
import os
import sys
import zipfile

out = os.path.join(sys.argv[1], "fixtures", "epub")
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


write("bomb.epub", bomb)
write("bigpicture.epub", big_picture)
write("deflated.epub", deflated)
