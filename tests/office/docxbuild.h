// Small writers of DOCX test packages: the parts from templates, stored in a zip built in memory.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tests/comic/builders.h"

namespace docxtest {

// Namespace declarations for the w and r prefixes, spliced into the root element of the document,
// styles, numbering and notes parts.
inline const char kW[] =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// One relationship line of a .rels part.
inline std::string Rel(const std::string& id, const std::string& type, const std::string& target,
                       const std::string& mode = "") {
    // The type is appended to the relationships namespace URI, so "officeDocument" gives
    // .../relationships/officeDocument; the TargetMode attribute is written only when mode is
    // non-empty.
    return "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
           type + "\" Target=\"" + target + "\"" + (mode.empty() ? "" : " TargetMode=\"" + mode + "\"") + "/>";
}

// Wraps already-built Relationship elements in a complete .rels part, with the XML declaration and
// package namespace.
inline std::string Rels(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           inner + "</Relationships>";
}

// A paragraph of plain text, optionally of a style.
inline std::string P(const std::string& text, const std::string& style = "") {
    std::string p = "<w:p>";
    if (!style.empty()) p += "<w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr>";
    // xml:space="preserve" keeps leading and trailing spaces of text in the run.
    return p + "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

// A list paragraph of numbering instance numId at level ilvl.
inline std::string Li(const std::string& text, int numId, int ilvl) {
    // Emits ilvl before numId inside w:numPr; numId should name one of the w:num instances that
    // Numbering declares.
    return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(ilvl) + "\"/><w:numId w:val=\"" +
           std::to_string(numId) + "\"/></w:numPr></w:pPr><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

// inner wrapped in levels pairs of open and close tags.
inline std::string Nested(int levels, const std::string& open, const std::string& close, const std::string& inner) {
    // For example, Nested(2, "<a>", "</a>", "x") gives "<a><a>x</a></a>"; a levels value of zero
    // or less returns inner unchanged.
    std::string s;
    for (int i = 0; i < levels; ++i) s += open;
    s += inner;
    for (int i = 0; i < levels; ++i) s += close;
    return s;
}

// The styles part with the usual heading, title and quote styles and the given extra styles.
inline std::string Styles(const std::string& extra = "") {
    std::string s = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:styles ") + kW + ">";
    // Heading1 to Heading6, each named "heading N" and based on Normal.
    for (int i = 1; i <= 6; ++i)
        s += "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + std::to_string(i) + "\"><w:name w:val=\"heading " +
             std::to_string(i) + "\"/><w:basedOn w:val=\"Normal\"/></w:style>";
    s += "<w:style w:type=\"paragraph\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:name w:val=\"Quote\"/></w:style>";
    // extra lands just before the closing tag, so it must be complete w:style elements.
    return s + extra + "</w:styles>";
}

// Numbering instance 1: decimal on every level; instance 2: bullets; instance 3 shares instance 1's
// abstract numbering.
inline std::string Numbering(const std::string& extra = "") {
    std::string s = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:numbering ") + kW + ">";
    // Abstract numbering 10 has nine levels, ilvl 0 to 8, each starting at 1 in decimal; abstract
    // numbering 20 has nine bullet levels.
    s += "<w:abstractNum w:abstractNumId=\"10\">";
    for (int i = 0; i < 9; ++i)
        s += "<w:lvl w:ilvl=\"" + std::to_string(i) + "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/></w:lvl>";
    s += "</w:abstractNum><w:abstractNum w:abstractNumId=\"20\">";
    for (int i = 0; i < 9; ++i)
        s += "<w:lvl w:ilvl=\"" + std::to_string(i) + "\"><w:numFmt w:val=\"bullet\"/></w:lvl>";
    // extra goes after both abstractNum elements and before the w:num instances, so it can add
    // further abstract definitions.
    s += "</w:abstractNum>" + extra +
         "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"10\"/></w:num>"
         "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"20\"/></w:num>"
         "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"10\"/></w:num>";
    return s + "</w:numbering>";
}

inline std::string Notes(const char* kind, const std::vector<std::pair<std::string, std::string>>& notes) {
    // kind "footnote" gives a w:footnotes root holding w:footnote elements.
    std::string s = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:") + kind + "s " + kW + ">";
    // A separator note with id -1 always comes first; then each pair supplies an id and the body
    // XML of one note, in order.
    s += std::string("<w:") + kind + " w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:" +
         kind + ">";
    for (const auto& [id, body] : notes)
        s += std::string("<w:") + kind + " w:id=\"" + id + "\">" + body + "</w:" + kind + ">";
    return s + "</w:" + kind + "s>";
}

// Collects the text of each package part; Entries lays them out as named zip entries and Build
// zips them.
struct Docx {
    std::string body;       // inside w:body
    std::string styles;     // whole parts; empty: none
    std::string numbering;
    std::string footnotes;
    std::string endnotes;
    std::string documentRels; // Relationship elements of the main part
    std::string core;         // children of cp:coreProperties; empty: no core part
    // May begin with '/'; the slash is kept in the package relationship target but stripped from
    // the entry name.
    std::string mainPath = "word/document.xml";
    bool packageRels = true;
    std::vector<std::pair<std::string, std::string>> extra; // further entries

    std::string Document() const {
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document ") + kW +
               "><w:body>" + body + "<w:sectPr/></w:body></w:document>";
    }

    std::vector<std::pair<std::string, std::string>> Entries() const {
        std::vector<std::pair<std::string, std::string>> files;
        // The content-types part is always an empty Types element.
        files.emplace_back("[Content_Types].xml",
                           "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                           "content-types\"/>");
        // Setting packageRels to false leaves out _rels/.rels, so nothing points at the main part.
        if (packageRels) files.emplace_back("_rels/.rels", Rels(Rel("rId1", "officeDocument", mainPath)));
        files.emplace_back(mainPath[0] == '/' ? mainPath.substr(1) : mainPath, Document());
        const size_t slash = mainPath.rfind('/');
        // Side parts go in the main part's folder. For "/word/document.xml", slash is 5 and the
        // leading slash is skipped, so substr(1, 5) gives "word/". Without any slash, folder is ""
        // and name is the whole path.
        const std::string folder = slash == std::string::npos ? "" : mainPath.substr(mainPath[0] == '/', slash + 1 - (mainPath[0] == '/'));
        const std::string name = slash == std::string::npos ? mainPath : mainPath.substr(slash + 1);
        // For the default path this gives word/_rels/document.xml.rels.
        if (!documentRels.empty()) files.emplace_back(folder + "_rels/" + name + ".rels", Rels(documentRels));
        // These parts are only stored. No relationship refers to them unless documentRels adds
        // one.
        if (!styles.empty()) files.emplace_back(folder + "styles.xml", styles);
        if (!numbering.empty()) files.emplace_back(folder + "numbering.xml", numbering);
        if (!footnotes.empty()) files.emplace_back(folder + "footnotes.xml", footnotes);
        if (!endnotes.empty()) files.emplace_back(folder + "endnotes.xml", endnotes);
        if (!core.empty())
            files.emplace_back("docProps/core.xml",
                               "<?xml version=\"1.0\"?><cp:coreProperties "
                               "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\">" +
                                   core + "</cp:coreProperties>");
        // Extra entries come last, in the given order, and names are not checked against the
        // generated entries.
        for (const auto& e : extra) files.push_back(e);
        return files;
    }

    // Hands the entries, in the order Entries lists them, to builders::Zip and returns its result.
    std::string Build() const { return builders::Zip(Entries()); }
};

} // namespace docxtest
