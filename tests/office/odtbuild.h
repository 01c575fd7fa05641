// Small writers of ODT test packages: content, styles and meta parts from templates, stored in a zip
// built in memory.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tests/office/docxbuild.h"
#include "tests/zip/zipbuild.h"

namespace odttest {

inline const char kNs[] =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"";

// A paragraph of text (markup allowed), optionally of a style.
inline std::string P(const std::string& inner, const std::string& style = "") {
    return "<text:p" + (style.empty() ? "" : " text:style-name=\"" + style + "\"") + ">" + inner + "</text:p>";
}

// A heading; level 0 leaves the outline level out.
inline std::string H(const std::string& inner, int level) {
    return "<text:h" + (level ? " text:outline-level=\"" + std::to_string(level) + "\"" : std::string()) + ">" + inner +
           "</text:h>";
}

// A style with text properties (attributes as written, e.g. fo:font-weight="bold") and optional extras.
inline std::string Style(const std::string& name, const std::string& textProperties, const std::string& extra = "") {
    return "<style:style style:name=\"" + name + "\" style:family=\"text\"" + extra + ">" +
           (textProperties.empty() ? "" : "<style:text-properties " + textProperties + "/>") + "</style:style>";
}

// A span of a style.
inline std::string Span(const std::string& style, const std::string& inner) {
    return "<text:span text:style-name=\"" + style + "\">" + inner + "</text:span>";
}

// A list of items, each one paragraph (markup allowed); style "" names none.
inline std::string List(const std::vector<std::string>& items, const std::string& style = "") {
    std::string s = "<text:list" + (style.empty() ? "" : " text:style-name=\"" + style + "\"") + ">";
    for (const std::string& item : items) s += "<text:list-item>" + item + "</text:list-item>";
    return s + "</text:list>";
}

using docxtest::Nested;

struct Odt {
    std::string body;       // inside office:text
    std::string automatic;  // inside office:automatic-styles of content.xml
    std::string styles;     // inside office:styles of styles.xml; empty: no styles.xml
    std::string meta;       // inside office:meta of meta.xml; empty: no meta.xml
    std::string content;    // the whole content part instead of the template, when not empty
    bool mimetype = true;
    std::vector<std::pair<std::string, std::string>> extra; // further entries

    std::string Content() const {
        if (!content.empty()) return content;
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content ") + kNs +
               " office:version=\"1.3\"><office:font-face-decls/><office:automatic-styles>" + automatic +
               "</office:automatic-styles><office:body><office:text><text:sequence-decls/>" + body +
               "</office:text></office:body></office:document-content>";
    }

    std::vector<ziptest::ZipMember> Members() const {
        std::vector<ziptest::ZipMember> members;
        if (mimetype) members.push_back(ziptest::Stored("mimetype", "application/vnd.oasis.opendocument.text"));
        members.push_back(ziptest::Stored("content.xml", Content()));
        if (!styles.empty())
            members.push_back(ziptest::Stored(
                "styles.xml", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles ") + kNs +
                                  "><office:styles>" + styles + "</office:styles></office:document-styles>"));
        if (!meta.empty())
            members.push_back(ziptest::Stored(
                "meta.xml", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-meta ") + kNs +
                                "><office:meta>" + meta + "</office:meta></office:document-meta>"));
        for (const auto& [name, data] : extra) members.push_back(ziptest::Stored(name, data));
        return members;
    }

    std::string Build() const { return ziptest::BuildZip(Members()); }
};

} // namespace odttest
