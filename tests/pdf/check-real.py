#!/usr/bin/python3
"""Compares what `./run inspect FILE --text` reads of the real PDF files make-real.sh wrote with pdfinfo,
`qpdf --json` and `pdftotext -raw`: the document answer, page count, page sizes (pdfinfo's crop box, swapped
when the page is rotated by 90 or 270), title, author, creator and producer, the outline (titles, nesting,
target pages), the number of link annotations on each page, and each page's text (both NFKC-normalised and
stripped of white space). Prints one line per file and check, and the differences.
Usage: check-real.py ROOT FOLDER [FILE-PREFIX...]"""
import argparse, collections, difflib, json, os, re, subprocess, sys, unicodedata

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("root", help="the project's folder")
parser.add_argument("folder", help="the folder make-real.sh wrote")
parser.add_argument("prefixes", nargs="*", metavar="FILE-PREFIX")
args = parser.parse_args()
ROOT, FOLDER = args.root, args.folder
failures = 0


def run(args):
    return subprocess.run(args, capture_output=True, text=True, errors="replace").stdout


def inspect(path, password=None):
    # INSPECT_CMD, when set, runs tavinspect itself (its words, then the file as Z:PATH), e.g. through
    # cmake/wine-run while `./run` is busy with the same build folder.
    direct = os.environ.get("INSPECT_CMD")
    args = (direct.split() + ["Z:" + path] if direct else [os.path.join(ROOT, "run"), "inspect", path])
    args += ["--text"] + (["--password", password] if password else [])
    lines = {}
    outline, texts, sizes, links = [], {}, {}, {}
    for line in run(args).splitlines():
        m = re.match(r"page (\d+) text: (.*)$", line)
        if m:
            texts[int(m.group(1))] = re.sub(r"\\(.)", lambda x: "\n" if x.group(1) == "n" else x.group(1), m.group(2))
            continue
        m = re.match(r"page (\d+): ([\d.]+) x ([\d.]+)$", line)
        if m:
            sizes[int(m.group(1))] = (float(m.group(2)), float(m.group(3)))
            continue
        m = re.match(r"page (\d+) links: (\d+)$", line)
        if m:
            links[int(m.group(1))] = int(m.group(2))
            continue
        m = re.match(r"outline \d+: (\d+) (\S+) (\S+) (\S+) (.*)$", line)
        if m:
            outline.append((int(m.group(1)), m.group(5), None if m.group(2) == "-" else int(m.group(2))))
            continue
        key, _, value = line.partition(": ")
        lines.setdefault(key, value)
    return lines, sizes, outline, texts, links


def flat(text):
    return "".join(unicodedata.normalize("NFKC", text).split())


def report(name, what, ok, detail=""):
    global failures
    failures += not ok
    print(f"{name}: {what}: {'agrees' if ok else 'DIFFERS'}{(' - ' + detail) if detail and not ok else ''}")


def reference(path, password):
    upw = ["-opw", password, "-upw", password] if password else []
    info = run(["pdfinfo", "-box"] + upw + [path])
    pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    info = run(["pdfinfo", "-box", "-f", "1", "-l", str(pages)] + upw + [path])
    meta = {k: (re.search(rf"^{k}:\s*(.*)$", info, re.M) or [None, ""])[1].strip()
            for k in ("Title", "Author", "Creator", "Producer")}
    sizes = {}
    for n in range(1, pages + 1):
        box = [float(v) for v in re.search(rf"^Page\s+{n} CropBox:\s+(.*)$", info, re.M).group(1).split()]
        rot = int(re.search(rf"^Page\s+{n} rot:\s+(\d+)", info, re.M).group(1))
        w, h = abs(box[2] - box[0]), abs(box[3] - box[1])
        sizes[n] = (h, w) if rot % 180 == 90 else (w, h)
    qpw = ["--password=" + password] if password else []
    doc = json.loads(run(["qpdf", "--json"] + qpw + [path]))
    outline = []

    def walk(items, depth):
        for item in items:
            outline.append((depth, item["title"], item.get("destpageposfrom1")))
            walk(item.get("kids", []), depth + 1)
    walk(doc.get("outlines", []), 0)
    objects = {}
    for part in doc.get("qpdf", [{}, {}])[1:]:
        for key, value in part.items():
            if key.startswith("obj:"):
                objects[key[4:]] = value.get("value", value)

    def resolve(v):
        return objects.get(v, v) if isinstance(v, str) and v.endswith(" R") else v
    links = {}
    for n, page in enumerate(doc.get("pages", []), 1):
        annots = resolve(resolve(page["object"]).get("/Annots", []))
        links[n] = sum(1 for a in annots if isinstance(resolve(a), dict) and resolve(a).get("/Subtype") == "/Link")
    text = run(["pdftotext", "-raw"] + upw + [path, "-"]).split("\f")
    return pages, meta, sizes, outline, links, {n: text[n - 1] for n in range(1, pages + 1)}


def check(path, password=None, expect="yes"):
    name = os.path.basename(path) + (f" (password {password})" if password else "")
    lines, sizes, outline, texts, links = inspect(path, password)
    report(name, "document", lines.get("document") == expect, f"ours {lines.get('document')}, expected {expect}")
    if expect != "yes" or lines.get("document") != "yes":
        return
    # pdfinfo cannot read a file whose startxref is destroyed: the intact file answers for it.
    pages, meta, ref_sizes, ref_outline, ref_links, ref_texts = reference(path.replace("-nostartxref", ""), password)
    report(name, "pages", int(lines.get("pages", -1)) == pages, f"ours {lines.get('pages')}, pdfinfo {pages}")
    bad = [n for n in ref_sizes if n not in sizes or max(abs(a - b) for a, b in zip(sizes[n], ref_sizes[n])) > 0.01]
    report(name, "page sizes", not bad, f"pages {bad[:5]}: ours {[sizes.get(n) for n in bad[:3]]}, "
                                        f"pdfinfo {[ref_sizes[n] for n in bad[:3]]}")
    for ours, theirs in (("title", "Title"), ("author", "Author"), ("creator", "Creator"), ("producer", "Producer")):
        report(name, ours, lines.get(ours, "") == meta[theirs], f"ours {lines.get(ours)!r}, pdfinfo {meta[theirs]!r}")
    ours_outline = [(d, t) for d, t, _ in outline]
    report(name, f"outline ({len(ref_outline)} items)", ours_outline == [(d, t) for d, t, _ in ref_outline],
           f"ours {ours_outline[:4]}, qpdf {[(d, t) for d, t, _ in ref_outline][:4]}")
    bad = [(t, p, q) for (_, t, p), (_, _, q) in zip(outline, ref_outline) if q is not None and p != q]
    report(name, "outline pages", not bad, f"{bad[:4]}")
    bad = [n for n in ref_links if links.get(n, 0) != ref_links[n]]
    report(name, f"links ({sum(ref_links.values())})", not bad,
           f"pages {bad[:5]}: ours {[links.get(n, 0) for n in bad[:5]]}, qpdf {[ref_links[n] for n in bad[:5]]}")
    bad = []
    for n in range(1, pages + 1):
        a, b = flat(texts.get(n, "")), flat(ref_texts[n])
        if a != b:
            at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
            bad.append(f"page {n} at {at}: ours {a[max(0, at - 20):at + 30]!r} pdftotext {b[max(0, at - 20):at + 30]!r}")
    # What differs, summed over the pages: (ours, pdftotext) pieces and how often.
    kinds = collections.Counter()
    for n in range(1, pages + 1):
        a, b = flat(texts.get(n, "")), flat(ref_texts[n])
        for op, i1, i2, j1, j2 in difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes():
            if op != "equal":
                kinds[(a[i1:i2][:12], b[j1:j2][:12])] += 1
    report(name, "text", not bad, f"{len(bad)} of {pages} pages; " + "; ".join(bad[:2]) + "; differences " +
           ", ".join(f"{o!r}->{t!r} x{c}" for (o, t), c in kinds.most_common(6)))


for base in args.prefixes or ("writer", "manpage", "cairo", "pdftex"):
    for variant in ("", "-objstm", "-linear", "-nostartxref", "-r6-open"):
        check(os.path.join(FOLDER, base + variant + ".pdf"))
    for r in ("r2", "r3", "r4", "r5", "r6"):
        path = os.path.join(FOLDER, f"{base}-{r}.pdf")
        check(path, None, "password")
        check(path, "user")
        if r in ("r2", "r6"):
            check(path, "owner")
print(f"{failures} differences")
sys.exit(1 if failures else 0)
