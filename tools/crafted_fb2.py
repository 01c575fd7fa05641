#!/usr/bin/env python3
"""Writes a crafted FictionBook of one section of N tiny paragraphs (<p>x</p>), the shape that costs a
reader the most per byte of file: a zipped FB2 for OUT.fbz (or .zip), an FB3 package for OUT.fb3, a plain
FB2 otherwise. Usage: crafted_fb2.py OUT N"""
import argparse
import zipfile

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("out", help="the file to write")
parser.add_argument("paragraphs", type=int, help="the number of paragraphs")
args = parser.parse_args()

CHUNK = 100000


def write_paragraphs(f, count):
    while count > 0:
        n = min(count, CHUNK)
        f.write(b"<p>x</p>" * n)
        count -= n


lower = args.out.lower()
if lower.endswith(".fb3"):
    with zipfile.ZipFile(args.out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("mimetype", "application/fb3", compress_type=zipfile.ZIP_STORED)
        z.writestr("fb3/description.xml", '<?xml version="1.0" encoding="utf-8"?><fb3-description>'
                   '<title><main>Tiny paragraphs</main></title><lang>en</lang></fb3-description>')
        with z.open("fb3/body.xml", "w", force_zip64=True) as f:
            f.write(b'<?xml version="1.0" encoding="utf-8"?><fb3-body><section><title><p>One</p></title>')
            write_paragraphs(f, args.paragraphs)
            f.write(b"</section></fb3-body>")
else:
    head = (b'<?xml version="1.0" encoding="utf-8"?>'
            b'<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0"><description><title-info><book-title>Tiny paragraphs</book-title><lang>en</lang></title-info>'
            b'</description><body><section><title><p>One</p></title>')
    tail = b"</section></body></FictionBook>"
    if lower.endswith(".fbz") or lower.endswith(".zip"):
        with zipfile.ZipFile(args.out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
            with z.open("book.fb2", "w", force_zip64=True) as f:
                f.write(head)
                write_paragraphs(f, args.paragraphs)
                f.write(tail)
    else:
        with open(args.out, "wb") as f:
            f.write(head)
            write_paragraphs(f, args.paragraphs)
            f.write(tail)
