#!/usr/bin/env python3
"""Writes the seeds of the office fuzzer: small stored DOCX packages with styles, numbering, notes,
relationships, fields, drawings and text boxes, and small stored ODT packages with styles, list styles,
metadata, notes, frames, lists and tables. Usage: make_office_seeds.py FOLDER"""
import argparse
import os
import zipfile

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("folder")
folder = parser.parse_args().folder
os.makedirs(folder, exist_ok=True)
RELS = ('<Relationships><Relationship Id="rId1" Type="x/officeDocument" Target="word/document.xml"/>'
        '</Relationships>')
DOC_RELS = ('<Relationships><Relationship Id="rId5" Type="x/hyperlink" Target="http://a.org/" TargetMode="External"/>'
            '<Relationship Id="rId7" Type="x/image" Target="media/a.png"/></Relationships>')
STYLES = ('<w:styles><w:style w:styleId="H1"><w:name w:val="heading 1"/></w:style><w:style w:styleId="Q">'
          '<w:name w:val="Quote"/><w:basedOn w:val="H1"/><w:rPr><w:b/><w:vanish w:val="0"/></w:rPr></w:style></w:styles>')
NUMBERING = ('<w:numbering><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="3"/>'
             '<w:numFmt w:val="decimal"/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/>'
             '</w:num></w:numbering>')
NOTES = ('<w:footnotes><w:footnote w:id="1"><w:p><w:r><w:t>note</w:t><w:footnoteReference w:id="1"/></w:r></w:p>'
         '</w:footnote></w:footnotes>')
BODY = ('<w:p><w:pPr><w:pStyle w:val="H1"/></w:pPr><w:bookmarkStart w:name="b"/><w:r><w:t>Head</w:t></w:r></w:p>'
        '<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>item</w:t></w:r></w:p>'
        '<w:p><w:hyperlink r:id="rId5" w:anchor="x"><w:r><w:t>link</w:t></w:r></w:hyperlink>'
        '<w:r><w:fldChar w:fldCharType="begin"/><w:instrText>HYPERLINK \\l "b"</w:instrText>'
        '<w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>toc</w:t><w:fldChar w:fldCharType="end"/></w:r>'
        '<w:r><w:footnoteReference w:id="1"/><w:drawing><wp:extent cx="952500"/><wp:docPr descr="d"/>'
        '<a:blip r:embed="rId7"/></w:drawing><w:pict><v:textbox><w:txbxContent><w:p><w:r><w:t>box</w:t></w:r>'
        '</w:p></w:txbxContent></v:textbox></w:pict></w:r></w:p>'
        '<w:tbl><w:tr><w:trPr><w:tblHeader/></w:trPr><w:tc><w:p><w:pPr><w:pStyle w:val="Q"/></w:pPr><w:r>'
        '<w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>')
with zipfile.ZipFile(os.path.join(folder, "docx.docx"), "w", zipfile.ZIP_STORED) as z:
    z.writestr("_rels/.rels", RELS)
    z.writestr("word/document.xml", "<w:document><w:body>%s</w:body></w:document>" % BODY)
    z.writestr("word/_rels/document.xml.rels", DOC_RELS)
    z.writestr("word/styles.xml", STYLES)
    z.writestr("word/numbering.xml", NUMBERING)
    z.writestr("word/footnotes.xml", NOTES)
    z.writestr("word/media/a.png", "PNG")
    z.writestr("docProps/core.xml", "<cp:coreProperties><dc:title>T</dc:title></cp:coreProperties>")
with zipfile.ZipFile(os.path.join(folder, "minimal.docx"), "w", zipfile.ZIP_STORED) as z:
    z.writestr("word/document.xml", "<w:document><w:body><w:p><w:r><w:t>x</w:t></w:r></w:p></w:body></w:document>")

ODT_STYLES = ('<office:document-styles><office:styles><style:style style:name="Q" style:display-name="Quote" '
              'style:parent-style-name="T"><style:paragraph-properties fo:text-align="center"/></style:style>'
              '<style:style style:name="T"><style:text-properties fo:font-weight="700" style:text-position="super" '
              'style:text-underline-style="solid" text:display="none"/></style:style><text:list-style style:name="L">'
              '<text:list-level-style-number text:level="1" text:start-value="4"/></text:list-style>'
              '</office:styles></office:document-styles>')
ODT_BODY = ('<text:h text:outline-level="2">Head<text:bookmark text:name="b"/></text:h>'
            '<text:section><text:p text:style-name="Q">q<text:s text:c="5"/><text:tab/><text:line-break/>'
            '<text:span text:style-name="T">hidden</text:span><text:a xlink:href="#Head|outline">back</text:a>'
            '<text:note text:note-class="endnote"><text:note-body><text:p>note</text:p></text:note-body></text:note>'
            '<draw:frame svg:width="2cm"><draw:image xlink:href="Pictures/a.png"/><svg:desc>d</svg:desc>'
            '<draw:text-box><text:p>box</text:p></draw:text-box></draw:frame></text:p></text:section>'
            '<text:list text:style-name="L"><text:list-item><text:p>item</text:p><text:list><text:list-item>'
            '<text:p>inner</text:p></text:list-item></text:list></text:list-item></text:list>'
            '<table:table><table:table-header-rows><table:table-row><table:table-cell><text:p>h</text:p>'
            '</table:table-cell></table:table-row></table:table-header-rows><table:table-row><table:table-cell>'
            '<text:p>c</text:p></table:table-cell><table:covered-table-cell/></table:table-row></table:table>')
with zipfile.ZipFile(os.path.join(folder, "odt.odt"), "w", zipfile.ZIP_STORED) as z:
    z.writestr("mimetype", "application/vnd.oasis.opendocument.text")
    z.writestr("content.xml", "<office:document-content><office:automatic-styles/><office:body><office:text>%s"
               "</office:text></office:body></office:document-content>" % ODT_BODY)
    z.writestr("styles.xml", ODT_STYLES)
    z.writestr("meta.xml", "<office:document-meta><office:meta><dc:title>T</dc:title><dc:creator>C</dc:creator>"
               "<meta:keyword>k</meta:keyword></office:meta></office:document-meta>")
    z.writestr("Pictures/a.png", "PNG")
with zipfile.ZipFile(os.path.join(folder, "minimal.odt"), "w", zipfile.ZIP_STORED) as z:
    z.writestr("mimetype", "x")
    z.writestr("content.xml", "<office:document-content><office:body><office:text><text:p>x</text:p></office:text>"
               "</office:body></office:document-content>")
