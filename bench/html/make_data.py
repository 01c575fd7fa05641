#!/usr/bin/env python3
"""Writes the HTML benchmark's inputs into DIR: book.html (about 5 MB: headings, paragraphs with
inline markup and links, lists, tables, code, a style element of 200 rules) and css.html (50,000
elements under a style element of 20,000 rules). Deterministic; skipped when present."""
import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("dir")
out = parser.parse_args().dir
os.makedirs(out, exist_ok=True)
rng = random.Random(20261219)

from words import WORDS  # noqa: E402


def words(n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def paragraph(section):
    parts = []
    for _ in range(rng.randint(3, 7)):
        r = rng.random()
        w = words(rng.randint(4, 14))
        if r < 0.15:
            w = "<em>" + w + "</em>"
        elif r < 0.25:
            w = "<strong>" + w + "</strong>"
        elif r < 0.32:
            w = '<a href="#s%d">%s</a>' % (rng.randint(0, section), w)
        elif r < 0.36:
            w = '<a href="https://example.org/%d">%s</a>' % (rng.randint(0, 999), w)
        elif r < 0.40:
            w = "<code>" + rng.choice(WORDS) + "</code>"
        parts.append(w + rng.choice([".", ",", ";", "."]))
    return '<p class="%s">%s</p>\n' % (rng.choice(["body", "note", "first", "body x"]), " ".join(parts))


def book(path):
    if os.path.exists(path):
        return
    rules = []
    for i in range(200):
        sel = rng.choice(["p.c%d" % i, ".k%d" % i, "div.sec%d p" % i, "em.e%d" % i, "h2.t%d" % i])
        decl = rng.choice(["font-weight: bold", "font-style: italic", "text-align: center",
                           "text-decoration: underline", "color: #333", "margin: 1em"])
        rules.append("%s { %s }" % (sel, decl))
    html = ['<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>Benchmark Book</title>\n<style>\n']
    html.append("\n".join(rules) + "\n</style></head><body>\n")
    size, section = 0, 0
    while size < 5_000_000:
        chunk = ['<h2 id="s%d">Section %d %s</h2>\n' % (section, section, words(3))]
        for _ in range(rng.randint(4, 9)):
            chunk.append(paragraph(section))
        r = rng.random()
        if r < 0.3:
            items = "".join("<li>%s</li>" % words(rng.randint(3, 9)) for _ in range(rng.randint(3, 6)))
            chunk.append("<%s>%s</%s>\n" % ("ul" if r < 0.15 else "ol", items, "ul" if r < 0.15 else "ol"))
        elif r < 0.5:
            rows = "".join("<tr>%s</tr>" % "".join("<td>%s</td>" % words(2) for _ in range(4))
                           for _ in range(rng.randint(3, 6)))
            chunk.append("<table><thead><tr><th>A</th><th>B</th><th>C</th><th>D</th></tr></thead>"
                         "<tbody>%s</tbody></table>\n" % rows)
        elif r < 0.65:
            code = "\n".join("    value_%d = compute(%s);" % (k, rng.choice(WORDS)) for k in range(rng.randint(3, 8)))
            chunk.append('<pre><code class="language-c">int main() {\n%s\n}</code></pre>\n' % code)
        text = "".join(chunk)
        html.append(text)
        size += len(text.encode("utf-8"))
        section += 1
    html.append("</body></html>\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(html))


def css_page(path):
    if os.path.exists(path):
        return
    rules = []
    for i in range(20000):
        kind = i % 5
        if kind == 0:
            rules.append(".c%d { font-weight: bold }" % i)
        elif kind == 1:
            rules.append("p.c%d { font-style: italic }" % i)
        elif kind == 2:
            rules.append("div.k%d > span.c%d { text-decoration: underline }" % (i, i))
        elif kind == 3:
            rules.append("em.c%d, strong.k%d { font-weight: normal }" % (i, i))
        else:
            rules.append("body p.c%d em { text-align: center; color: red }" % i)
    html = ['<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>Style Page</title>\n<style>\n']
    html.append("\n".join(rules) + "\n</style></head><body>\n")
    elements = 0
    while elements < 50000:
        a, b = rng.randint(0, 19999), rng.randint(0, 19999)
        html.append('<div class="k%d"><p class="c%d k%d">%s <span class="c%d">%s</span> <em class="c%d">%s</em> '
                    '%s</p></div>\n' % (a, a, b, words(6), b, words(3), a, words(2), words(5)))
        elements += 4
    html.append("</body></html>\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(html))


book(os.path.join(out, "book.html"))
css_page(os.path.join(out, "css.html"))
