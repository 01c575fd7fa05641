#!/usr/bin/env python3
"""Writes a crafted FictionBook of one section of N tiny paragraphs (<p>x</p>), the shape that costs a
reader the most per byte of file: a zipped FB2 for OUT.fbz (or .zip), an FB3 package for OUT.fb3, a plain
FB2 otherwise. With --in-description the N paragraphs stand in the description's annotation instead, and
the section holds one paragraph. Usage: crafted_fb2.py OUT N [--in-description]"""
import argparse
import zipfile

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("out", help="the file to write")
parser.add_argument("paragraphs", type=int, help="the number of paragraphs")
parser.add_argument("--in-description", action="store_true",
                    help="the paragraphs stand in the description's annotation, the section holds one")
args = parser.parse_args()

CHUNK = 100000


def write_paragraphs(f, count):
    while count > 0:
        n = min(count, CHUNK)
        f.write(b"<p>x</p>" * n)
        count -= n


def write_annotation(f):
    if args.in_description:
        f.write(b"<annotation>")
        write_paragraphs(f, args.paragraphs)
        f.write(b"</annotation>")


def write_section(f):
    if args.in_description:
        f.write(b"<p>The body opens.</p>")
    else:
        write_paragraphs(f, args.paragraphs)


lower = args.out.lower()
if lower.endswith(".fb3"):
    with zipfile.ZipFile(args.out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("mimetype", "application/fb3", compress_type=zipfile.ZIP_STORED)
        with z.open("fb3/description.xml", "w", force_zip64=True) as f:
            f.write(b'<?xml version="1.0" encoding="utf-8"?><fb3-description>'
                    b'<title><main>Tiny paragraphs</main></title><lang>en</lang>')
            write_annotation(f)
            f.write(b"</fb3-description>")
        with z.open("fb3/body.xml", "w", force_zip64=True) as f:
            f.write(b'<?xml version="1.0" encoding="utf-8"?><fb3-body><section><title><p>One</p></title>')
            write_section(f)
            f.write(b"</section></fb3-body>")
else:
    def write_book(f):
        f.write(b'<?xml version="1.0" encoding="utf-8"?>'
                b'<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0"><description><title-info>'
                b'<book-title>Tiny paragraphs</book-title>')
        write_annotation(f)
        f.write(b'<lang>en</lang></title-info></description><body><section><title><p>One</p></title>')
        write_section(f)
        f.write(b"</section></body></FictionBook>")

    if lower.endswith(".fbz") or lower.endswith(".zip"):
        with zipfile.ZipFile(args.out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
            with z.open("book.fb2", "w", force_zip64=True) as f:
                write_book(f)
    else:
        with open(args.out, "wb") as f:
            write_book(f)
