#!/usr/bin/env python3
"""Writes the benchmark FB2: about 5 MB of text in 200 sections of three levels (8 x 4 x 5; paragraphs
only inside sections), poems, a notes body of 500 notes and 20 base64 PNG binaries.
Usage: make_data.py OUT.fb2"""
import argparse
import base64
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from words import png  # noqa: E402

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("out", help="the FB2 file to write")
args = parser.parse_args()

rng = random.Random(108)
WORDS = ("the of and a to in is was he that it with as for his on be at by had not are but from or have an they "
         "which one you were her all she there would their we him been has when who will more no if out so said "
         "what up its about into than them can only other new some could time these two may then do first any my "
         "now such like our over man me even most made after also did many before must through back years where "
         "much your way well down should because each just those people Mr how too little state good very make "
         "world still own see men work long get here between both life being under never day same another know "
         "while last might us great old year off come since against go came right used take three").split()


def sentence():
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(8, 20))).capitalize() + "."


note = 0
def paragraph():
    global note
    text = " ".join(sentence() for _ in range(rng.randint(3, 6)))
    if note < 500 and rng.random() < 0.2:
        note += 1
        text += '<a l:href="#n%d" type="note">[%d]</a>' % (note, note)
    if rng.random() < 0.1:
        text = "<emphasis>" + text[:40] + "</emphasis>" + text[40:]
    return "<p>" + text + "</p>"


out = ['<?xml version="1.0" encoding="utf-8"?>\n<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0" '
       'xmlns:l="http://www.w3.org/1999/xlink"><description><title-info><genre>prose</genre><author>'
       '<first-name>Bench</first-name><last-name>Mark</last-name></author><book-title>Benchmark</book-title>'
       '<coverpage><image l:href="#img0.png"/></coverpage><lang>en</lang></title-info></description><body>']
for a in range(8):
    out.append("<section><title><p>Part %d</p></title>" % (a + 1))
    for b in range(4):
        out.append("<section><title><p>Chapter %d.%d</p></title>" % (a + 1, b + 1))
        for c in range(5):
            out.append("<section><title><p>Scene %d.%d.%d</p></title>" % (a + 1, b + 1, c + 1))
            for _ in range(100):
                out.append(paragraph())
            if c == 2:
                out.append("<poem><stanza>" + "".join("<v>%s</v>" % sentence() for _ in range(4)) +
                           "</stanza></poem>")
            if c == 4:
                out.append('<image l:href="#img%d.png"/>' % ((a * 4 + b) % 20))
            out.append("</section>")
        out.append("</section>")
    out.append("</section>")
out.append('</body><body name="notes"><title><p>Notes</p></title>')
for n in range(1, 501):
    out.append('<section id="n%d"><title><p>%d</p></title><p>%s</p></section>' % (n, n, sentence()))
out.append("</body>")
for i in range(20):
    out.append('<binary id="img%d.png" content-type="image/png">%s</binary>' %
               (i, base64.b64encode(png(i)).decode()))
out.append("</FictionBook>\n")
with open(args.out, "w", encoding="utf-8") as f:
    f.write("\n".join(out))
