#!/usr/bin/env python3
"""Crafted DOCX and ODT documents of one shape repeated COUNT times, to see what opening and showing them
costs (./run inspect, ./run layout). The format follows OUT's extension (.docx or .odt); the main part is
deflated, so a few hundred KB hold millions of elements.

Shapes:
  paragraphs  COUNT tiny paragraphs (<w:p><w:r><w:t>x</w:t></w:r></w:p>, <text:p>x</text:p>)
  table       one table of COUNT rows of one cell holding a tiny paragraph
  list        one bulleted list of COUNT items
  runs        one paragraph of COUNT runs, bold and plain in turn (so they stay COUNT spans)
  cellbreaks  a table of one cell whose paragraph holds COUNT line breaks
  itembreaks  a list of one item whose paragraph holds COUNT line breaks
  quotebreaks a paragraph of the style Quote holding COUNT line breaks
  headbreaks  a heading holding COUNT line breaks
  nestedtable a table of one cell holding a table of COUNT rows of one cell holding a tiny paragraph
  notebreaks  a paragraph with one footnote whose paragraph holds COUNT line breaks
  notes       COUNT tiny paragraphs, each with a footnote of its own

Usage: make_office_shapes.py SHAPE COUNT OUT"""
import argparse
import zipfile

W = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"')

DOCX = {
    "paragraphs": ("", "<w:p><w:r><w:t>x</w:t></w:r></w:p>", ""),
    "table": ("<w:tbl>", "<w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc></w:tr>", "</w:tbl>"),
    "list": ("", '<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr>'
                 "<w:r><w:t>x</w:t></w:r></w:p>", ""),
    "runs": ("<w:p>", '<w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">x </w:t></w:r>'
                      '<w:r><w:t xml:space="preserve">y </w:t></w:r>', "</w:p>"),
    "cellbreaks": ("<w:tbl><w:tr><w:tc><w:p><w:r><w:t>x</w:t>", "<w:br/>", "</w:r></w:p></w:tc></w:tr></w:tbl>"),
    "itembreaks": ('<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>x</w:t>',
                   "<w:br/>", "</w:r></w:p>"),
    "quotebreaks": ('<w:p><w:pPr><w:pStyle w:val="Quote"/></w:pPr><w:r><w:t>x</w:t>', "<w:br/>", "</w:r></w:p>"),
    "headbreaks": ('<w:p><w:pPr><w:outlineLvl w:val="0"/></w:pPr><w:r><w:t>x</w:t>', "<w:br/>", "</w:r></w:p>"),
    "nestedtable": ("<w:tbl><w:tr><w:tc><w:tbl>", "<w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc></w:tr>",
                    "</w:tbl><w:p/></w:tc></w:tr></w:tbl>"),
}
ODT = {
    "paragraphs": ("", "<text:p>x</text:p>", ""),
    "table": ("<table:table>", "<table:table-row><table:table-cell><text:p>x</text:p></table:table-cell>"
                               "</table:table-row>", "</table:table>"),
    "list": ("<text:list>", "<text:list-item><text:p>x</text:p></text:list-item>", "</text:list>"),
    "runs": ("<text:p>", '<text:span text:style-name="B">x </text:span><text:span>y </text:span>', "</text:p>"),
    "cellbreaks": ("<table:table><table:table-row><table:table-cell><text:p>x", "<text:line-break/>",
                   "</text:p></table:table-cell></table:table-row></table:table>"),
    "itembreaks": ("<text:list><text:list-item><text:p>x", "<text:line-break/>", "</text:p></text:list-item></text:list>"),
    "quotebreaks": ('<text:p text:style-name="Quote">x', "<text:line-break/>", "</text:p>"),
    "headbreaks": ('<text:h text:outline-level="1">x', "<text:line-break/>", "</text:h>"),
    "nestedtable": ("<table:table><table:table-row><table:table-cell><table:table>",
                    "<table:table-row><table:table-cell><text:p>x</text:p></table:table-cell></table:table-row>",
                    "</table:table></table:table-cell></table:table-row></table:table>"),
}


def repeated(head, one, tail, count, pair):
    # "runs" repeats a pair of runs: COUNT runs in all.
    times = (count + 1) // 2 if pair else count
    return head + one * times + tail


# The notes shapes: the body, then the notes part (DOCX) or nothing (ODT: the notes stand in the body).
def docx_notes(shape, count):
    notes = ('<?xml version="1.0" encoding="UTF-8"?><w:footnotes %s><w:footnote w:type="separator" w:id="-1">'
             "<w:p><w:r><w:separator/></w:r></w:p></w:footnote>" % W)
    if shape == "notebreaks":
        body = '<w:p><w:r><w:t>x</w:t><w:footnoteReference w:id="1"/></w:r></w:p>'
        notes += '<w:footnote w:id="1"><w:p><w:r><w:t>x</w:t>' + "<w:br/>" * count + "<w:t>y</w:t></w:r></w:p></w:footnote>"
    else:
        body = "".join('<w:p><w:r><w:t>x</w:t><w:footnoteReference w:id="%d"/></w:r></w:p>' % n
                       for n in range(1, count + 1))
        notes += "".join('<w:footnote w:id="%d"><w:p><w:r><w:t>n%d</w:t></w:r></w:p></w:footnote>' % (n, n)
                         for n in range(1, count + 1))
    return body, notes + "</w:footnotes>"


def odt_notes(shape, count):
    note = '<text:note text:note-class="footnote"><text:note-body><text:p>%s</text:p></text:note-body></text:note>'
    if shape == "notebreaks":
        return "<text:p>x" + note % ("x" + "<text:line-break/>" * count + "y") + "</text:p>"
    return "".join("<text:p>x" + note % ("n%d" % n) + "</text:p>" for n in range(1, count + 1))


NOTE_SHAPES = ("notebreaks", "notes")


def write_docx(shape, count, out):
    notes = None
    if shape in NOTE_SHAPES:
        body, notes = docx_notes(shape, count)
    else:
        head, one, tail = DOCX[shape]
        body = repeated(head, one, tail, count, shape == "runs")
    document = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document %s><w:body>%s<w:sectPr/>'
                "</w:body></w:document>" % (W, body))
    numbering = ('<?xml version="1.0" encoding="UTF-8"?><w:numbering %s><w:abstractNum w:abstractNumId="0">'
                 '<w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum>'
                 '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>' % W)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/'
                   'package/2006/content-types"/>')
        z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/'
                   'package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/'
                   'officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
        z.writestr("word/document.xml", document, compresslevel=9)
        if notes:
            z.writestr("word/footnotes.xml", notes, compresslevel=9)
        z.writestr("word/numbering.xml", numbering)
        z.writestr("word/styles.xml", '<?xml version="1.0" encoding="UTF-8"?><w:styles %s><w:style w:type="paragraph" '
                   'w:styleId="Quote"><w:name w:val="Quote"/></w:style></w:styles>' % W)


def write_odt(shape, count, out):
    if shape in NOTE_SHAPES:
        body = odt_notes(shape, count)
    else:
        head, one, tail = ODT[shape]
        body = repeated(head, one, tail, count, shape == "runs")
    content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content %s><office:automatic-styles>'
               '<style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/>'
               '</style:style><style:style style:name="Quote" style:family="paragraph"/></office:automatic-styles>'
               "<office:body><office:text>%s</office:text></office:body>"
               "</office:document-content>" % (NS, body))
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text")
        z.writestr("content.xml", content, compresslevel=9)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("shape", choices=sorted(DOCX) + list(NOTE_SHAPES))
    parser.add_argument("count", type=int)
    parser.add_argument("out")
    args = parser.parse_args()
    if args.out.lower().endswith(".docx"):
        write_docx(args.shape, args.count, args.out)
    elif args.out.lower().endswith(".odt"):
        write_odt(args.shape, args.count, args.out)
    else:
        parser.error("OUT must end in .docx or .odt")


if __name__ == "__main__":
    main()
