#!/usr/bin/env python3
"""Writes the markup benchmark's inputs into DIR: book.xhtml (an XHTML book of at least 20 MB,
chapters of prose with inline markup, character references, notes, pictures and tables),
code.cpp and code.py (5 MB each of synthetic source). Deterministic; skipped when present."""
import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("dir")
out = parser.parse_args().dir
os.makedirs(out, exist_ok=True)
rng = random.Random(20261214)

from words import WORDS  # noqa: E402
ENTITIES = ["&amp;", "&mdash;", "&hellip;", "&nbsp;", "&#8212;", "&#x201C;", "&rsquo;", "&lt;", "&gt;", "&eacute;"]


def sentence():
    n = rng.randint(6, 22)
    words = [rng.choice(WORDS) for _ in range(n)]
    words[0] = words[0].capitalize()
    parts = []
    for w in words:
        r = rng.random()
        if r < 0.04:
            parts.append("<em>%s</em>" % w)
        elif r < 0.06:
            parts.append('<span class="sc">%s</span>' % w)
        elif r < 0.07:
            parts.append('<a href="chapter%03d.xhtml#p%d">%s</a>' % (rng.randint(1, 80), rng.randint(1, 300), w))
        elif r < 0.08:
            parts.append(rng.choice(ENTITIES) + w)
        else:
            parts.append(w)
    return " ".join(parts) + rng.choice([".", ".", ".", "?", "!", ";"])


def book(target):
    chunks = ['<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE html>\n'
              '<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops" '
              'xml:lang="en" lang="en">\n<head>\n<title>A Generated Book</title>\n'
              '<meta charset="utf-8"/>\n<link rel="stylesheet" type="text/css" href="style.css"/>\n'
              '<style>p { text-indent: 1em; margin: 0 } .sc { font-variant: small-caps }</style>\n</head>\n<body>\n']
    size = len(chunks[0])
    chapter = 0
    while size < target:
        chapter += 1
        c = ['<div epub:type="chapter" id="ch%d" class="chapter">\n<h2 class="title">Chapter %d</h2>\n'
             % (chapter, chapter)]
        for p in range(rng.randint(40, 90)):
            r = rng.random()
            if r < 0.03:
                c.append('<div class="figure"><img src="images/f%d.jpg" alt="Figure %d" width="600" height="400"/>'
                         '<p class="caption">%s</p></div>\n' % (p, p, sentence()))
            elif r < 0.05:
                rows = "".join("<tr><td>%s</td><td>%d</td><td>%s</td></tr>\n"
                               % (rng.choice(WORDS), rng.randint(1, 9999), rng.choice(WORDS)) for _ in range(6))
                c.append('<table class="data">\n<tr><th>Name</th><th>Value</th><th>Note</th></tr>\n%s</table>\n' % rows)
            elif r < 0.07:
                c.append('<blockquote><p>%s</p></blockquote>\n' % " ".join(sentence() for _ in range(3)))
            else:
                note = ('<a epub:type="noteref" href="#n%d-%d" id="r%d-%d"><sup>%d</sup></a>' % (chapter, p, chapter, p, p)
                        if rng.random() < 0.05 else "")
                c.append('<p id="c%dp%d">%s%s</p>\n' % (chapter, p, " ".join(sentence() for _ in range(rng.randint(2, 7))), note))
        c.append("<!-- end of chapter %d -->\n</div>\n" % chapter)
        text = "".join(c)
        chunks.append(text)
        size += len(text.encode("utf-8"))
    chunks.append("</body>\n</html>\n")
    return "".join(chunks)


CPP_TYPES = ["int", "double", "std::string", "size_t", "bool", "uint32_t", "auto", "char", "float", "long"]
IDENTS = ["count", "value", "index", "buffer", "offset", "length", "result", "node", "item", "total", "width",
          "height", "name", "data", "size", "left", "right", "cache", "state", "limit"]


def cpp(target):
    out, size, fn = [], 0, 0
    while size < target:
        fn += 1
        a, b = rng.sample(IDENTS, 2)
        body = ['// Computes the %s of the %s for pass %d.\n' % (a, b, fn),
                'static %s Compute%d(const std::vector<%s>& %s, int %s) {\n' % (rng.choice(CPP_TYPES), fn,
                                                                                 rng.choice(CPP_TYPES), a, b)]
        for _ in range(rng.randint(4, 14)):
            r = rng.random()
            x, y = rng.sample(IDENTS, 2)
            if r < 0.2:
                body.append('    if (%s > %d && %s != nullptr) return %s * 0x%X;\n' % (x, rng.randint(0, 999), y, x, rng.randint(0, 65535)))
            elif r < 0.4:
                body.append('    for (size_t i = 0; i < %s.size(); ++i) %s += %s[i] * %.3f;\n' % (x, y, x, rng.random()))
            elif r < 0.55:
                body.append('    std::string %s = "%s \\"%d\\" %s";\n' % (x, rng.choice(WORDS), rng.randint(0, 99), rng.choice(WORDS)))
            elif r < 0.65:
                body.append('    /* %s %s */ %s = static_cast<int>(%s);\n' % (rng.choice(WORDS), rng.choice(WORDS), x, y))
            else:
                body.append('    %s %s = %s + %d; // %s\n' % (rng.choice(CPP_TYPES), x, y, rng.randint(0, 1000), rng.choice(WORDS)))
        body.append('    return %s;\n}\n\n' % a)
        text = "".join(body)
        out.append(text)
        size += len(text)
    return '#include <string>\n#include <vector>\n\n' + "".join(out)


def python(target):
    out, size, fn = [], 0, 0
    while size < target:
        fn += 1
        a, b = rng.sample(IDENTS, 2)
        body = ['def compute_%d(%s, %s=None):\n' % (fn, a, b),
                '    """Returns the %s of %s for pass %d."""\n' % (a, b, fn)]
        for _ in range(rng.randint(4, 14)):
            r = rng.random()
            x, y = rng.sample(IDENTS, 2)
            if r < 0.2:
                body.append('    if %s is not None and %s > %d:\n        return %s * %d\n' % (y, x, rng.randint(0, 999), x, rng.randint(0, 99)))
            elif r < 0.4:
                body.append('    for i in range(len(%s)):\n        %s += %s[i] * %.3f\n' % (x, y, x, rng.random()))
            elif r < 0.55:
                body.append("    %s = '%s \\'%d\\' %s'\n" % (x, rng.choice(WORDS), rng.randint(0, 99), rng.choice(WORDS)))
            elif r < 0.65:
                body.append('    # %s %s %s\n' % (rng.choice(WORDS), rng.choice(WORDS), rng.choice(WORDS)))
            else:
                body.append('    %s = %s + %d  # %s\n' % (x, y, rng.randint(0, 1000), rng.choice(WORDS)))
        body.append('    return %s\n\n\n' % a)
        text = "".join(body)
        out.append(text)
        size += len(text)
    return "import os\nimport sys\n\n\n" + "".join(out)


files = {
    "book.xhtml": lambda: book(22 * 1000 * 1000),
    "code.cpp": lambda: cpp(5 * 1000 * 1000),
    "code.py": lambda: python(5 * 1000 * 1000),
}
for name, make in files.items():
    path = os.path.join(out, name)
    if os.path.exists(path):
        continue
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(make())
