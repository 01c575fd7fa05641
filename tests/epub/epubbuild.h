// Small writers of EPUB test books: the container, the package document, chapters, navigation
// documents and NCX files, stored in a zip through the tests' zip writer.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tests/zip/zipbuild.h"

namespace epubtest {

using Files = std::vector<std::pair<std::string, std::string>>;

inline std::string Container(const std::string& opfPath = "OEBPS/content.opf") {
    return "<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
           "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile full-path=\"" +
           opfPath + "\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
}

// A package document with the given metadata children, manifest items and spine itemrefs.
inline std::string Package(const std::string& metadata, const std::string& manifest, const std::string& spine,
                           const std::string& spineAttributes = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" "
           "version=\"3.0\" unique-identifier=\"id\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:opf=\"http://www.idpf.org/2007/opf\">" +
           metadata + "</metadata>\n<manifest>" + manifest + "</manifest>\n<spine" + spineAttributes + ">" + spine +
           "</spine></package>";
}

inline std::string Item(const std::string& id, const std::string& href,
                        const std::string& type = "application/xhtml+xml", const std::string& properties = "") {
    std::string item = "<item id=\"" + id + "\" href=\"" + href + "\"";
    if (!type.empty()) item += " media-type=\"" + type + "\"";
    if (!properties.empty()) item += " properties=\"" + properties + "\"";
    return item + "/>";
}

inline std::string Ref(const std::string& id) { return "<itemref idref=\"" + id + "\"/>"; }

inline std::string Xhtml(const std::string& body, const std::string& head = "") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
           "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>t</title>" +
           head + "</head><body>" + body + "</body></html>";
}

inline std::string Ncx(const std::string& navMap) {
    return "<?xml version=\"1.0\"?>\n<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">"
           "<docTitle><text>t</text></docTitle><navMap>" +
           navMap + "</navMap></ncx>";
}

inline std::string NavPoint(const std::string& label, const std::string& src, const std::string& inner = "") {
    return "<navPoint><navLabel><text>" + label + "</text></navLabel><content src=\"" + src + "\"/>" + inner +
           "</navPoint>";
}

// The stored zip of the files, after an uncompressed mimetype entry.
inline std::string Zip(const Files& files) {
    std::vector<ziptest::ZipMember> members{ziptest::Stored("mimetype", "application/epub+zip")};
    for (const auto& [name, data] : files) members.push_back(ziptest::Stored(name, data));
    return ziptest::BuildZip(members);
}

// A book whose package is OEBPS/content.opf, with the files beside it.
inline std::string Book(const std::string& opf, Files files) {
    files.insert(files.begin(), {{"META-INF/container.xml", Container()}, {"OEBPS/content.opf", opf}});
    return Zip(files);
}

} // namespace epubtest
