#!/usr/bin/env python3
"""Writes the qpdf-made PDF fixtures of the PDF tests into OUTDIR/pdf-fixtures.

A small base document is written here byte by byte; qpdf then makes the variants: a classic table, cross-reference
and object streams, linearized files, and encrypted files at every revision of the standard security handler.
A few damaged copies are cut from them. Run natively by ctest before the PDF tests.
"""
import argparse
import os
import subprocess
import sys

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("outdir", help="the build folder")
out = os.path.join(parser.parse_args().outdir, "pdf-fixtures")
os.makedirs(out, exist_ok=True)


def classic_pdf(objects, trailer=b""):
    """Objects 1, 2, ... and a classic table; the trailer names the catalog 1 and holds `trailer` besides."""
    data = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(data))
        data += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f\r\n" % (len(objects) + 1)
    for off in offsets:
        data += b"%010d 00000 n\r\n" % off
    data += b"trailer\n<< /Size %d /Root 1 0 R%s >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, trailer, xref)
    return data


def base_pdf():
    content = b"BT /F1 12 Tf 72 700 Td (Secret page text) Tj ET"
    metadata = (b"<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                b"<x:xmpmeta xmlns:x='adobe:ns:meta/'>fixture metadata</x:xmpmeta><?xpacket end='w'?>")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R /Metadata 7 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Title (Fixture Title) /Producer (tavilon tests) >>",
        b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(metadata) + metadata + b"\nendstream",
    ]
    return classic_pdf(objects, b" /Info 6 0 R")


base = os.path.join(out, "base.pdf")
with open(base, "wb") as f:
    f.write(base_pdf())


def qpdf(name, *args):
    target = os.path.join(out, name)
    # qpdf exits with 3 for warnings; the file is written all the same.
    r = subprocess.run(["qpdf", "--allow-weak-crypto", *args, base, target], capture_output=True)
    if r.returncode not in (0, 3) or not os.path.exists(target):
        sys.stderr.write("qpdf failed for %s: %s\n" % (name, r.stderr.decode(errors="replace")))
        sys.exit(1)
    return target


qpdf("classic.pdf", "--object-streams=disable")
qpdf("objstm.pdf", "--object-streams=generate")
qpdf("linearized.pdf", "--linearize")
qpdf("linearized-objstm.pdf", "--linearize", "--object-streams=generate")
enc = [
    ("r2.pdf", ["user", "owner", "40"], []),
    ("r3.pdf", ["user", "owner", "128", "--use-aes=n"], []),
    ("r4-rc4.pdf", ["user", "owner", "128", "--use-aes=n", "--force-V4"], []),
    ("r4-aes.pdf", ["user", "owner", "128", "--use-aes=y"], []),
    ("r4-aes-clearmeta.pdf", ["user", "owner", "128", "--use-aes=y", "--cleartext-metadata"], []),
    ("r5.pdf", ["user", "owner", "256", "--force-R5"], []),
    ("r6.pdf", ["user", "owner", "256"], []),
    ("r6-objstm.pdf", ["user", "owner", "256"], ["--object-streams=generate"]),
    ("r4-objstm.pdf", ["user", "owner", "128", "--use-aes=y"], ["--object-streams=generate"]),
    ("r3-objstm.pdf", ["user", "owner", "128", "--use-aes=n"], ["--object-streams=generate"]),
    ("r3-emptyuser.pdf", ["", "owner", "128", "--use-aes=n"], []),
    ("r6-emptyuser.pdf", ["", "owner", "256"], []),
]
for name, e, extra in enc:
    qpdf(name, *extra, "--encrypt", *e, "--")

# Damaged copies of the classic file.
with open(os.path.join(out, "classic.pdf"), "rb") as f:
    classic = f.read()
x = classic.rfind(b"\nxref")
with open(os.path.join(out, "damaged-truncated.pdf"), "wb") as f:
    f.write(classic[:x + 1])
with open(os.path.join(out, "damaged-nostartxref.pdf"), "wb") as f:
    f.write(classic[:classic.rfind(b"startxref")])
with open(os.path.join(out, "damaged-shifted.pdf"), "wb") as f:
    first = classic.find(b"1 0 obj")
    f.write(classic[:first] + b" " * 700 + classic[first:])


# A catalog whose /Pages is the page itself: the reader takes it as one page, and its clean copy must hold a sound
# page tree (tests/pdf/check_clean_copies.sh).
def page_root_pdf():
    content = b"BT /F1 12 Tf 72 700 Td (Page as its own tree) Tj ET"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Page /MediaBox [0 0 612 792] /Contents 3 0 R /Resources << /Font << /F1 4 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    return classic_pdf(objects)


with open(os.path.join(out, "page-root.pdf"), "wb") as f:
    f.write(page_root_pdf())


# A small document with what the PDF document layer reads (rotation, crop box, outline with named and dictionary
# destinations, links, Info, ligatures and kerning), its qpdf copies, and the answers of the reference tools:
# qpdf's page count and outline, pdfinfo's crop boxes, rotations and Info, pdftotext's text per page.
def tools_pdf():
    font = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
            b"/Differences [150 /fi] >> >>")
    pages = [
        (b"/MediaBox [0 0 612 792] /Annots [20 0 R 21 0 R]",
         b"BT /F1 14 Tf 72 720 Td (Tools page one) Tj 0 -20 Td (second line with more words) Tj ET"),
        (b"/MediaBox [0 0 612 792] /CropBox [36 36 576 756] /Rotate 90",
         b"BT /F1 12 Tf 0 1 -1 0 300 100 Tm (Rotated page text) Tj ET"),
        (b"/MediaBox [0 0 595 842]",
         b"BT /F1 11 Tf 72 760 Td [(K) 80 (erned) -250 (\\226ne words)] TJ 0 -14 Td (last line) Tj ET"),
    ]
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Names << /Dests 30 0 R >> >>",
        2: b"<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        9: font,
        10: b"<< /Type /Outlines /First 11 0 R /Last 12 0 R /Count 3 >>",
        11: b"<< /Title (Part One) /Parent 10 0 R /Next 12 0 R /First 13 0 R /Last 13 0 R /Count 1 "
            b"/Dest [3 0 R /XYZ 0 700 0] >>",
        12: b"<< /Title <FEFF0050006100720074002000540077006F> /Parent 10 0 R /Prev 11 0 R "
            b"/A << /S /GoTo /D [5 0 R /FitH 800] >> >>",
        13: b"<< /Title (Rotated) /Parent 11 0 R /Dest (rotated) >>",
        20: b"<< /Type /Annot /Subtype /Link /Rect [72 700 200 740] /A << /S /URI /URI (https://example.com/) >> >>",
        21: b"<< /Type /Annot /Subtype /Link /Rect [72 680 300 700] /Dest (rotated) >>",
        30: b"<< /Names [(rotated) [4 0 R /XYZ 36 500 0]] >>",
        31: b"<< /Title (Tools Title) /Author (Tools Author) /CreationDate (D:20230102030405Z) >>",
    }
    for i, (entries, content) in enumerate(pages):
        objects[3 + i] = (b"<< /Type /Page /Parent 2 0 R " + entries + b" /Contents %d 0 R "
                          b"/Resources << /Font << /F1 9 0 R >> >> >>" % (6 + i))
        objects[6 + i] = b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"
    data = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
    offsets = {}
    for n in sorted(objects):
        offsets[n] = len(data)
        data += b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
    xref = len(data)
    size = max(objects) + 1
    data += b"xref\n0 %d\n0000000000 65535 f\r\n" % size
    for n in range(1, size):
        data += (b"%010d 00000 n\r\n" % offsets[n]) if n in offsets else b"0000000000 00001 f\r\n"
    data += b"trailer\n<< /Size %d /Root 1 0 R /Info 31 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return data


def tool_answers(path):
    """The reference tools' view of one file as lines of the answers file."""
    import json
    import re
    import unicodedata
    lines = []
    npages = int(subprocess.run(["qpdf", "--show-npages", path], capture_output=True, text=True).stdout.strip())
    lines.append("pages %d" % npages)
    info = subprocess.run(["pdfinfo", "-box", "-f", "1", "-l", str(npages), path], capture_output=True,
                          text=True).stdout
    for key in ("Title", "Author"):
        m = re.search(r"^%s:\s*(.*)$" % key, info, re.M)
        lines.append("%s %s" % (key.lower(), m.group(1).strip() if m else ""))
    for p in range(1, npages + 1):
        crop = re.search(r"^Page\s+%d CropBox:\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)" % p, info, re.M)
        rot = re.search(r"^Page\s+%d rot:\s+(\d+)" % p, info, re.M)
        x0, y0, x1, y1 = (float(v) for v in crop.groups())
        w, h = x1 - x0, y1 - y0
        if rot and int(rot.group(1)) % 180 == 90:
            w, h = h, w
        lines.append("size %d %.2f %.2f" % (p, w, h))
    doc = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=outlines", path], capture_output=True,
                                    text=True).stdout)

    def walk(items, depth):
        for item in items:
            page = item.get("destpageposfrom1")
            lines.append("outline %d %s %s" % (depth, page if page is not None else "-", item["title"]))
            walk(item.get("kids", []), depth + 1)
    walk(doc.get("outlines", []), 0)
    text = subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", path, "-"], capture_output=True).stdout
    for p, page_text in enumerate(text.decode("utf-8").split("\f")[:npages], 1):
        norm = "".join(unicodedata.normalize("NFKC", page_text).split())
        lines.append("text %d %s" % (p, norm))
    with open(path + ".answers", "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


tools_dir = os.path.join(out, "tools")
os.makedirs(tools_dir, exist_ok=True)
tools = os.path.join(tools_dir, "tools.pdf")
with open(tools, "wb") as f:
    f.write(tools_pdf())
subprocess.run(["qpdf", "--object-streams=generate", tools, os.path.join(tools_dir, "tools-objstm.pdf")])
subprocess.run(["qpdf", "--linearize", tools, os.path.join(tools_dir, "tools-linearized.pdf")])
for name in ("tools.pdf", "tools-objstm.pdf", "tools-linearized.pdf"):
    tool_answers(os.path.join(tools_dir, name))
