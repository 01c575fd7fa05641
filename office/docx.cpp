// DocxReader: the package parts beside the main document, the relationship table, the note stores,
// the document properties and the order of the import.
#include "office/docx.h"

#include "markup/textutil.h"
#include "readers/convert.h"

namespace {

// Reads the relationships of a part: each "Relationship" child of the first "Relationships" element.
template <typename Each> void ForEachRelationship(const XNode& tree, Each each) {
    const XNode* list = tree.Find(L"Relationships");
    if (!list) return;
    for (const XNode& c : list->children)
        if (c.name == L"Relationship") each(c);
}

bool EndsWith(const std::wstring& s, const wchar_t* tail) {
    const std::wstring t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Enters each note child (named name) of the tree's top-level elements under its id.
void IndexNotes(const XNode& tree, const wchar_t* name, std::map<std::wstring, const XNode*>& notes) {
    for (const XNode& top : tree.children)
        for (const XNode& c : top.children)
            if (c.name == name) notes[c.Attribute(L"id")] = &c;
}

} // namespace

bool DocxReader::Read() {
    std::wstring mainPath = L"word/document.xml";
    {
        XNode rels;
        if (package->ReadXml(L"_rels/.rels", rels))
            ForEachRelationship(rels, [&](const XNode& r) {
                const std::wstring type = r.Attribute(L"Type");
                if (type.size() > 15 && EndsWith(type, L"/officeDocument"))
                    mainPath = ResolveRelativePath(L"", r.Attribute(L"Target"));
            });
    }
    const size_t slash = mainPath.rfind(L'/');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : mainPath.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? mainPath : mainPath.substr(slash + 1);

    XNode document;
    // A part of more elements than a document is read with is cut; one cut before its body shows just the
    // line that says so.
    bool cut = false;
    if (!package->ReadXml(mainPath, document, kOfficeMainPartMaxBytes, &cut)) return false;
    XNode* body = document.Find(L"body");
    if (!body && !cut) return false;

    {
        XNode rels;
        if (package->ReadXml(folder + L"_rels/" + name + L".rels", rels))
            ForEachRelationship(rels, [&](const XNode& r) {
                DocxRelationship entry;
                entry.external = AsciiLower(r.Attribute(L"TargetMode")) == L"external";
                entry.target = entry.external ? r.Attribute(L"Target") : ResolveRelativePath(folder, r.Attribute(L"Target"));
                relationships[r.Attribute(L"Id")] = std::move(entry);
            });
    }
    {
        XNode tree;
        if (package->ReadXml(folder + L"styles.xml", tree)) ReadStyles(tree);
    }
    {
        XNode tree;
        if (package->ReadXml(folder + L"numbering.xml", tree)) ReadNumbering(tree);
    }
    if (package->ReadXml(folder + L"footnotes.xml", footnotesXml)) IndexNotes(footnotesXml, L"footnote", footnotes);
    if (package->ReadXml(folder + L"endnotes.xml", endnotesXml)) IndexNotes(endnotesXml, L"endnote", endnotes);
    ReadMetadata();

    BlockWriter writer(&content->body);
    if (body)
        for (XNode& c : body->children) {
            WalkBlock(c, writer, 0);
            // What a body element held is no longer needed once it is converted.
            DestroyXNode(c);
            content->SetBodyAside();
        }
    if (cut) WriteDocumentCutLine(writer);
    writer.FlushList();
    return true;
}

void DocxReader::ReadMetadata() {
    {
        XNode core;
        const XNode* props = package->ReadXml(L"docProps/core.xml", core) ? core.Find(L"coreProperties") : nullptr;
        if (props)
            for (const XNode& c : props->children) {
                if (c.name.empty()) continue;
                const std::wstring value = c.Text();
                if (c.name == L"title") content->title = value;
                else if (c.name == L"creator") content->author = value;
                else if (c.name == L"subject" || c.name == L"keywords") AddMetadata(content->metadata, MetaSubjects, value);
                else if (c.name == L"description") AddMetadata(content->metadata, MetaDescription, value);
                else if (c.name == L"created") AddMetadata(content->metadata, MetaDate, value.substr(0, 10));
                else if (c.name == L"language") AddMetadata(content->metadata, MetaLanguage, value);
            }
    }
    XNode app;
    if (package->ReadXml(L"docProps/app.xml", app))
        if (const XNode* application = app.Find(L"Application"))
            AddMetadata(content->metadata, MetaCreator, application->Text());
}
