#!/usr/bin/env python3
"""Writes sample.cbz, the file `./run view` shows when it is given none: four comic pages of
framed panels, each page numbered in large block digits, drawn with the tests' image writer."""
import argparse, os, sys, zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from imagewrite import png

W, H, MARGIN, GUTTER, BORDER = 480, 720, 24, 16, 4
PAPER, INK = (250, 247, 240), (30, 30, 36)
# Panel rows per page: each row a list of relative panel widths.
LAYOUTS = [[[1], [1, 1], [2, 1]], [[1, 2], [1], [1, 1, 1]], [[1, 1], [2, 1], [1]], [[1], [1]]]
COLOURS = [(236, 104, 90), (92, 160, 220), (120, 190, 110), (245, 190, 80), (170, 120, 200), (90, 190, 190)]
DIGITS = {  # 3 x 5 cells, one string per row
    "1": ["010", "110", "010", "010", "111"], "2": ["111", "001", "111", "100", "111"],
    "3": ["111", "001", "111", "001", "111"], "4": ["101", "101", "111", "001", "001"],
}


def panels(layout):
    rows = len(layout)
    height = (H - 2 * MARGIN - (rows - 1) * GUTTER) / rows
    for r, widths in enumerate(layout):
        top = MARGIN + r * (height + GUTTER)
        room = W - 2 * MARGIN - (len(widths) - 1) * GUTTER
        left = MARGIN
        for w in widths:
            right = left + room * w / sum(widths)
            yield int(left), int(top), int(right), int(top + height)
            left = right + GUTTER


def page(number):
    boxes = list(panels(LAYOUTS[number - 1]))
    digit, cell = DIGITS[str(number)], 14
    dx, dy = boxes[0][0] + 20, boxes[0][1] + 20

    def pixel(x, y):
        for i, (l, t, r, b) in enumerate(boxes):
            if l <= x < r and t <= y < b:
                if x < l + BORDER or x >= r - BORDER or y < t + BORDER or y >= b - BORDER:
                    return INK + (255,)
                if i == 0 and 0 <= x - dx < 3 * cell and 0 <= y - dy < 5 * cell and \
                        digit[(y - dy) // cell][(x - dx) // cell] == "1":
                    return INK + (255,)
                base = COLOURS[(number + i) % len(COLOURS)]
                shade = (y - t) / max(1, b - t) * 0.25  # a little darker towards the panel's foot
                return tuple(int(c * (1 - shade)) for c in base) + (255,)
        return PAPER + (255,)

    return png(W, H, pixel)


parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("out", help="the sample file to write")
out = parser.parse_args().out
os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
with zipfile.ZipFile(out + ".tmp", "w", zipfile.ZIP_STORED) as z:
    for n in range(1, 5):
        z.writestr("%02d.png" % n, page(n))
os.replace(out + ".tmp", out)
