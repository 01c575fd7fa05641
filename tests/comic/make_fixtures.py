#!/usr/bin/env python3
"""Writes the comic fixtures of the tests: one set of page images packed as CBZ, CBT, CBR (RAR 4,
stored) and CB7 (7z with the Copy method and a plain header), plus a 7z with a page over 64 KiB, and
400 small BMP pages of one colour each as CBR and CB7 (the open's shares and its stop)."""
import argparse, os, random, shutil, struct, subprocess, sys, tarfile, zipfile, zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from imagewrite import bmp, png

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("folder", help="the fixture folder (emptied first)")
out = parser.parse_args().folder
pages = os.path.join(out, "pages")
shutil.rmtree(out, ignore_errors=True)
os.makedirs(pages)

rnd = random.Random(7)
files = {
    "001.png": png(80, 120, lambda x, y: (200, 30, 30, 255)),
    "2.png": png(80, 120, lambda x, y: (30, 200, 30, 255)),
    "10.png": png(80, 120, lambda x, y: (30, 30, 200, 255)),
    "ch2/5.bmp": bmp(100, 150, (10, 120, 250)),
    "ch2/spread.png": png(170, 120, lambda x, y: (x % 256, y % 256, 90, 255)),
    "readme.txt": b"not a page\n",
    ".hidden.png": png(4, 4, lambda x, y: (0, 0, 0, 255)),
}
for name, data in files.items():
    path = os.path.join(pages, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
names = sorted(files)

with zipfile.ZipFile(os.path.join(out, "pages.cbz"), "w", zipfile.ZIP_DEFLATED) as z:
    for n in names:
        z.write(os.path.join(pages, n), n)

with tarfile.open(os.path.join(out, "pages.cbt"), "w", format=tarfile.USTAR_FORMAT) as t:
    for n in names:
        t.add(os.path.join(pages, n), n)

def rar4(members):
    def block(t, flags, body):
        h = bytes([t]) + struct.pack("<HH", flags, len(body) + 7) + body
        return struct.pack("<H", zlib.crc32(h) & 0xFFFF) + h
    o = b"Rar!\x1a\x07\x00" + block(0x73, 0, b"\0" * 6)
    for name, data in members:
        nb = name.encode("utf-8")
        body = struct.pack("<IIBIIBBHI", len(data), len(data), 2, zlib.crc32(data) & 0xFFFFFFFF,
                           0x5A210000, 20, 0x30, len(nb), 0x20) + nb
        o += block(0x74, 0x8000 | 0x200, body) + data
    return o + block(0x7B, 0x4000, b"")

with open(os.path.join(out, "pages.cbr"), "wb") as f:
    f.write(rar4([(n, files[n]) for n in names]))

def seven(archive, cwd, members):
    subprocess.run(["7z", "a", "-m0=Copy", "-mhc=off", archive] + members, cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL)

seven(os.path.join(out, "pages.cb7"), pages, names)

big = os.path.join(out, "big")
os.makedirs(big)
with open(os.path.join(big, "1.png"), "wb") as f:
    f.write(png(200, 100, lambda x, y: (rnd.randrange(256), rnd.randrange(256), rnd.randrange(256), 255), 0))
with open(os.path.join(big, "2.png"), "wb") as f:
    f.write(files["2.png"])
seven(os.path.join(out, "big.cb7"), big, ["1.png", "2.png"])

many = os.path.join(out, "many")
os.makedirs(many)
many_names = ["p%03d.bmp" % i for i in range(400)]
for i, n in enumerate(many_names):
    with open(os.path.join(many, n), "wb") as f:
        f.write(bmp(20, 30, (i % 256, (i * 7) % 256, 100)))
with open(os.path.join(out, "many.cbr"), "wb") as f:
    f.write(rar4([(n, open(os.path.join(many, n), "rb").read()) for n in many_names]))
seven(os.path.join(out, "many.cb7"), many, many_names)
