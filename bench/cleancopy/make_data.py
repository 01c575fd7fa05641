#!/usr/bin/env python3
"""Writes OUTDIR/pages.pdf: 20,000 pages in a page tree of 100 kids per node that hands down /MediaBox and
/Resources, each page with its own compressed content stream; and OUTDIR/pages-objstm.pdf, the same file with
object streams and a cross-reference stream made by qpdf."""
import argparse
import os
import subprocess
import sys
import zlib

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("outdir")
out = parser.parse_args().outdir
os.makedirs(out, exist_ok=True)
pages = 20000
fanout = 100
objects = {}
objects[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
objects[3] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
n = 4
nodes = []
for first in range(0, pages, fanout):
    nodes.append(n)
    n += 1
page_numbers = []
for i in range(pages):
    page, content = n, n + 1
    n += 2
    text = b"BT /F1 12 Tf 72 %d Td (Page %d of the benchmark, some text to copy) Tj ET\n" % (700 - i % 600, i + 1)
    data = zlib.compress(text * 8)
    parent = nodes[i // fanout]
    objects[page] = b"<< /Type /Page /Parent %d 0 R /Contents %d 0 R >>" % (parent, content)
    objects[content] = b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"
    page_numbers.append(page)
for k, node in enumerate(nodes):
    kids = b" ".join(b"%d 0 R" % p for p in page_numbers[k * fanout:(k + 1) * fanout])
    objects[node] = b"<< /Type /Pages /Parent 2 0 R /Kids [%s] /Count %d >>" % (kids, min(fanout, pages - k * fanout))
objects[2] = (b"<< /Type /Pages /Kids [%s] /Count %d /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> >>"
              % (b" ".join(b"%d 0 R" % x for x in nodes), pages))
data = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
offsets = {}
for num in sorted(objects):
    offsets[num] = len(data)
    data += b"%d 0 obj\n" % num + objects[num] + b"\nendobj\n"
xref = len(data)
data += b"xref\n0 %d\n0000000000 65535 f\r\n" % n
for num in range(1, n):
    data += b"%010d 00000 n\r\n" % offsets[num]
data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (n, xref)
path = os.path.join(out, "pages.pdf")
with open(path, "wb") as f:
    f.write(data)
objstm = os.path.join(out, "pages-objstm.pdf")
r = subprocess.run(["qpdf", "--object-streams=generate", path, objstm], capture_output=True)
if r.returncode not in (0, 3):
    sys.exit("qpdf failed: " + r.stderr.decode(errors="replace"))
