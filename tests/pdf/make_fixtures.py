#!/usr/bin/env python3
"""Writes the qpdf-made PDF fixtures of the PDF tests into OUTDIR/pdf-fixtures.

A small base document is written here byte by byte; qpdf then makes the variants: a classic table, cross-reference
and object streams, linearized files, and encrypted files at every revision of the standard security handler.
A few damaged copies are cut from them. Run natively by ctest before the PDF tests.
"""
import os
import subprocess
import sys

out = os.path.join(sys.argv[1], "pdf-fixtures")
os.makedirs(out, exist_ok=True)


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
    data = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(data))
        data += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f\r\n" % (len(objects) + 1)
    for off in offsets:
        data += b"%010d 00000 n\r\n" % off
    data += b"trailer\n<< /Size %d /Root 1 0 R /Info 6 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return data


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
