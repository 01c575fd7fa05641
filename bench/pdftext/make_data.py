#!/usr/bin/env python3
"""Writes the PDF benchmark files into OUTDIR: a 2,000-page text document (48 Helvetica lines a page, Flate, an
outline item every 10 pages) and its object-stream copy, one page of 50,000 glyphs, a 20,000-page file intact
and with its startxref destroyed, and, when the tools are there, files made by LibreOffice and ps2pdf."""
import argparse
import os
import shutil
import subprocess
import zlib

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("outdir")
out = parser.parse_args().outdir
os.makedirs(out, exist_ok=True)
WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et "
         "dolore magna aliqua enim ad minim veniam quis nostrud exercitation ullamco laboris nisi aliquip").split()


def write_pdf(path, objects, root=1, info=None):
    data = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(data))
        data += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f\r\n" % (len(objects) + 1)
    for off in offsets:
        data += b"%010d 00000 n\r\n" % off
    extra = b" /Info %d 0 R" % info if info else b""
    data += b"trailer\n<< /Size %d /Root %d 0 R%s >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, root, extra, xref)
    with open(path, "wb") as f:
        f.write(data)
    return bytes(data)


def stream(data, flate=True):
    if flate:
        z = zlib.compress(data)
        return b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(z) + z + b"\nendstream"
    return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def line(n):
    return " ".join(WORDS[(n * 7 + k * 3) % len(WORDS)] for k in range(11))


def text_document(path, pages, lines_per_page, outline_every):
    # 1 catalog, 2 pages, 3 font, 4 outline root, then per page: page, content; then outline items.
    objects = [None, None, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", None]
    kids = []
    for p in range(pages):
        page_no = len(objects) + 1
        kids.append(page_no)
        content = b"BT /F1 10 Tf 12 TL 56 760 Td\n" + b"".join(
            b"(%s) '\n" % line(p * lines_per_page + k).encode() for k in range(lines_per_page)) + b"ET"
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                       b"/Resources << /Font << /F1 3 0 R >> >> >>" % (page_no + 1))
        objects.append(stream(content))
    items = list(range(0, pages, outline_every)) if outline_every else []
    first_item = len(objects) + 1
    for k, p in enumerate(items):
        n = first_item + k
        links = b""
        if k > 0:
            links += b" /Prev %d 0 R" % (n - 1)
        if k + 1 < len(items):
            links += b" /Next %d 0 R" % (n + 1)
        objects.append(b"<< /Title (Page %d) /Parent 4 0 R /Dest [%d 0 R /XYZ 0 792 0]%s >>" % (p + 1, kids[p], links))
    objects[0] = b"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>"
    objects[1] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (pages, b" ".join(b"%d 0 R" % k for k in kids))
    if items:
        objects[3] = b"<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count %d >>" % (
            first_item, first_item + len(items) - 1, len(items))
    else:
        objects[3] = b"<< /Type /Outlines >>"
    return write_pdf(path, objects)


def glyph_page(path):
    words = []
    n = 0
    while n < 50000:
        w = WORDS[len(words) % len(WORDS)]
        words.append(w)
        n += len(w)
    rows, row = [], []
    for w in words:
        row.append(w)
        if len(" ".join(row)) > 180:
            rows.append(" ".join(row))
            row = []
    rows.append(" ".join(row))
    content = b"BT /F1 3 Tf 3.2 TL 10 785 Td\n" + b"".join(b"(%s) '\n" % r.encode() for r in rows) + b"ET"
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               b"/Resources << /Font << /F1 5 0 R >> >> >>",
               stream(content), b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    write_pdf(path, objects)


text_document(os.path.join(out, "pages2000.pdf"), 2000, 48, 10)
subprocess.run(["qpdf", "--object-streams=generate", os.path.join(out, "pages2000.pdf"),
                os.path.join(out, "pages2000-objstm.pdf")], check=False)
glyph_page(os.path.join(out, "glyphs50000.pdf"))
data = text_document(os.path.join(out, "pages20000.pdf"), 20000, 1, 0)
cut = data.rfind(b"startxref")
with open(os.path.join(out, "pages20000-nostartxref.pdf"), "wb") as f:
    f.write(data[:cut] + b"startxref\n999999999\n%%EOF\n")

# Files of other producers, when their tools are installed.
if shutil.which("soffice") and not os.path.exists(os.path.join(out, "writer.pdf")):
    with open(os.path.join(out, "writer.html"), "w") as f:
        f.write("<html><head><title>Writer benchmark</title></head><body>")
        for s in range(40):
            f.write("<h1>Section %d</h1>" % (s + 1))
            for p in range(12):
                f.write("<p>%s</p>" % " ".join(line(s * 100 + p * 3 + k) for k in range(4)))
        f.write("</body></html>")
    subprocess.run(["soffice", "--headless", "--convert-to", "pdf:writer_pdf_Export", "--outdir", out,
                    os.path.join(out, "writer.html")], check=False, capture_output=True, timeout=300)
if shutil.which("ps2pdf"):
    ps = ["%!PS-Adobe-3.0", "/Times-Roman findfont 10 scalefont setfont"]
    for p in range(100):
        for k in range(60):
            ps.append("56 %d moveto (%s) show" % (760 - 12 * k, line(p * 60 + k)))
        ps.append("showpage")
    with open(os.path.join(out, "ps2pdf.ps"), "w") as f:
        f.write("\n".join(ps) + "\n")
    subprocess.run(["ps2pdf", os.path.join(out, "ps2pdf.ps"), os.path.join(out, "ps2pdf.pdf")], check=False)
