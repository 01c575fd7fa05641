// The clean copy of a PDF file: what the reader sees, written as a new unencrypted PDF 1.7 file with a classic
// cross-reference table, a flat page tree, no object or cross-reference streams and, on request, the colour operators
// of soft-mask groups rewritten as device colour operators. Builds without Windows headers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "pdf/file.h"

namespace pdf {

namespace {

// Cap on the size of the copy, checked after each object and once more at the end; over it no copy
// is returned.
constexpr size_t kMaxCopy = 0x40000000;       // 1 GiB
// At most this many leaf pages are collected from the page tree.
constexpr size_t kMaxPages = 1000000;
// Passed to DecodeStream as the size limit for decoding a soft-mask group's content.
constexpr size_t kRepairCap = 0x4000000;       // decoded soft-mask group content
// Recursion limit for CollectSoftMaskGroups through nested dictionaries and arrays.
constexpr int kMaxVisitDepth = 20;

using Inherited = std::vector<DictEntry>;

void AppendInt(std::string& out, int64_t v)
{
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    out.append(buf, static_cast<size_t>(n));
}

// Reals are written with six decimals and then trimmed: 1.500000 becomes 1.5 and 2.000000 becomes
// 2, and a tiny negative value such as -0.0000001 prints as -0.000000, is trimmed to -0 and
// written as 0.
void AppendReal(std::string& out, double v)
{
    if (!(v == v) || v > 1e300 || v < -1e300) { // not a number or not finite: nothing sensible to write
        out.push_back('0');
        return;
    }
    // The bound of 1e300 keeps the fixed-point text, about 300 digits plus sign and decimals,
    // inside this buffer.
    char buf[400];
    int n = std::snprintf(buf, sizeof buf, "%.6f", v);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) {
        out.push_back('0');
        return;
    }
    std::string_view s(buf, static_cast<size_t>(n));
    if (s.find('.') != std::string_view::npos) {
        while (!s.empty() && s.back() == '0') s.remove_suffix(1);
        if (!s.empty() && s.back() == '.') s.remove_suffix(1);
    }
    if (s.empty() || s == "-0") s = "0";
    out.append(s);
}

void AppendName(std::string& out, std::string_view name)
{
    static const char hex[] = "0123456789ABCDEF";
    out.push_back('/');
    for (unsigned char c : name) {
        // Bytes outside printable ASCII, the delimiters and the '#' and '%' characters are written
        // as #XX, so a space becomes #20.
        if (c < 33 || c > 126 || std::strchr("#%()/<>[]{}", c) != nullptr) {
            out.push_back('#');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
}

// Only the first entry of a key is written: it is the one the reader sees, where other readers take the last.
void AppendDictionary(std::string& out, const std::vector<DictEntry>* entries)
{
    out += "<<";
    if (entries) {
        // The set holds views of the entries' own keys, valid while entries lives.
        std::unordered_set<std::string_view> seen;
        // Up to 16 entries, each key is checked against the earlier ones by a scan; larger
        // dictionaries use the hash set.
        const bool large = entries->size() > 16;
        for (size_t i = 0; i < entries->size(); ++i) {
            const DictEntry& e = (*entries)[i];
            if (large ? !seen.insert(e.key).second
                      : std::any_of(entries->begin(), entries->begin() + static_cast<std::ptrdiff_t>(i),
                                    [&](const DictEntry& earlier) { return earlier.key == e.key; }))
                continue;
            AppendName(out, e.key);
            out.push_back(' ');
            e.value.Serialize(out);
        }
    }
    out += ">>";
}

// Adds the object numbers of soft-mask groups (the /G of an /SMask dictionary) found in `o` to `groups`.
void CollectSoftMaskGroups(File& file, const Obj& o, int depth, std::unordered_set<int64_t>& groups)
{
    if (depth > kMaxVisitDepth) return;
    if (o.IsDictionary()) {
        // Only an indirect /G inside the /SMask dictionary is recorded, by its object number.
        const Obj mask = file.Resolve(o.Get("SMask"));
        if (mask.IsDictionary()) {
            const Obj& group = mask.Get("G");
            if (group.type == kRef) groups.insert(group.intValue);
        }
        // Every value of a dictionary is visited, one level deeper, so soft masks nested in
        // resources are found too.
        for (const DictEntry& e : *o.dict) CollectSoftMaskGroups(file, e.value, depth + 1, groups);
    } else if (o.type == kArray && o.array) {
        for (const Obj& e : *o.array) CollectSoftMaskGroups(file, e, depth + 1, groups);
    }
}

uint16_t GenerationOf(const File& file, int64_t number)
{
    // Numbers outside the table, including the objects the copy adds, and entries that are not of
    // kind 1 get generation 0.
    if (number < 0 || static_cast<size_t>(number) >= file.xref.size()) return 0;
    const XrefEntry& e = file.xref[static_cast<size_t>(number)];
    return e.kind == 1 ? e.generation : 0;
}

// The decoded content of a stream with its colour operators repaired; false when nothing was repaired.
bool RepairedContent(File& file, const Obj& stream, std::string decrypted, std::string& out)
{
    // The caller's data is taken by value, so on failure it is left as it was; decoding stops at
    // kRepairCap.
    if (!stream.DecodeStream(&file, decrypted, kRepairCap)) return false;
    if (!RepairColourOperators(decrypted)) return false;
    // out changes only when the repair succeeded.
    out.swap(decrypted);
    return true;
}

// The stream dictionary as written: without /Length (appended last with the data's size), without a /Crypt
// filter (a /Crypt element of a filter array goes with its /DecodeParms element), and for repaired data without
// any filter.
void AppendStreamDictionary(std::string& out, const Obj& stream, bool decoded, size_t length)
{
    std::vector<DictEntry> entries;
    if (stream.dict) entries = *stream.dict;
    // Positions of /Crypt in a filter array; the matching positions are also removed from a
    // /DecodeParms or /DP array.
    std::vector<size_t> cryptAt;
    const Obj& filter = stream.Get("Filter");
    if (filter.type == kArray)
        for (size_t i = 0; i < filter.Count(); ++i)
            if (filter.At(i).IsName("Crypt")) cryptAt.push_back(i);
    std::vector<DictEntry> kept;
    kept.reserve(entries.size() + 1);
    for (DictEntry& e : entries) {
        if (e.key == "Length") continue;
        // Decoded data is written without filters, so filters and their parameters go with them.
        if (decoded && (e.key == "Filter" || e.key == "DecodeParms" || e.key == "DP")) continue;
        if (e.key == "Filter" && e.value.IsName("Crypt")) continue;
        // For example /Filter [/Crypt /FlateDecode] with /DecodeParms [<<...>> null] is written as
        // [/FlateDecode] and [null].
        if (!cryptAt.empty() && (e.key == "Filter" || ((e.key == "DecodeParms" || e.key == "DP") &&
                                                       e.value.type == kArray))) {
            Obj pruned = MakeArray();
            for (size_t i = 0; i < e.value.Count(); ++i)
                if (std::find(cryptAt.begin(), cryptAt.end(), i) == cryptAt.end())
                    pruned.array->push_back(e.value.At(i));
            // An array left empty by pruning drops its key altogether.
            if (pruned.array->empty()) continue;
            e.value = pruned;
        }
        kept.push_back(std::move(e));
    }
    // /Length always states the size of the data actually written after it.
    kept.push_back(DictEntry{"Length", MakeInt(static_cast<int64_t>(length))});
    AppendDictionary(out, &kept);
}

// A leaf page by object number, with the inheritable entries collected from its ancestors.
struct PageEntry {
    int64_t number;
    Inherited inherited;
};

} // namespace

void Obj::Serialize(std::string& out) const
{
    static const char hex[] = "0123456789ABCDEF";
    switch (type) {
    case kBool: out += boolValue ? "true" : "false"; break;
    case kInt: AppendInt(out, intValue); break;
    case kReal: AppendReal(out, realValue); break;
    case kString:
        out.push_back('<');
        // Strings are always written in hex, so no byte needs escaping.
        for (unsigned char c : text) {
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
        out.push_back('>');
        break;
    case kName: AppendName(out, text); break;
    case kArray:
        out.push_back('[');
        if (array)
            for (size_t i = 0; i < array->size(); ++i) {
                if (i) out.push_back(' ');
                (*array)[i].Serialize(out);
            }
        out.push_back(']');
        break;
    case kDict:
    case kStream: AppendDictionary(out, dict.get()); break;
    case kRef:
        AppendInt(out, intValue);
        out.push_back(' ');
        AppendInt(out, generation);
        out += " R";
        break;
    // Keywords have no meaning as values, so they are written as null, as null itself is.
    default: out += "null"; break; // null and keywords
    }
}

// Rewrites sc, scn, SC and SCN with exactly three numeric operands as rg or RG and with four as k
// or K, leaving the operands in place: "0.1 0.2 0.3 sc" becomes "0.1 0.2 0.3 rg". True only when
// something changed.
bool RepairColourOperators(std::string& content)
{
    struct Change {
        size_t at;
        size_t length;
        const char* word;
    };
    std::vector<Change> changes;
    Lexer lexer(content.data(), content.size());
    size_t operands = 0;
    bool allNumbers = true;
    for (;;) {
        lexer.SkipWhitespace();
        if (lexer.pos >= lexer.end) break;
        const uint8_t* start = lexer.pos;
        Obj o;
        if (!lexer.ReadObject(o, false)) break;
        if (lexer.pos <= start) break; // no progress: the rest cannot be read
        if (o.type != kKeyword) {
            ++operands;
            allNumbers = allNumbers && o.IsNumber();
            continue;
        }
        const std::string& k = o.text;
        // Content that sets colour spaces or holds an inline image is left whole, even after
        // earlier operators were marked for change.
        if (k == "BI" || k == "cs" || k == "CS") return false; // colour spaces or inline images: left alone
        if ((k == "sc" || k == "scn" || k == "SC" || k == "SCN") && allNumbers && (operands == 3 || operands == 4)) {
            const bool stroke = k[0] == 'S';
            const char* word = operands == 3 ? (stroke ? "RG" : "rg") : (stroke ? "K" : "k");
            // Offsets come in ascending order, so the rewrite below copies the text between
            // changes in one pass.
            changes.push_back(Change{static_cast<size_t>(start - lexer.begin), k.size(), word});
        }
        // Each operator starts a new operand count, so only the operands just before an operator
        // are counted.
        operands = 0;
        allNumbers = true;
    }
    if (changes.empty()) return false;
    std::string rewritten;
    rewritten.reserve(content.size());
    size_t from = 0;
    for (const Change& c : changes) {
        rewritten.append(content, from, c.at - from);
        rewritten += c.word;
        from = c.at + c.length;
    }
    rewritten.append(content, from, std::string::npos);
    content.swap(rewritten);
    return true;
}

bool File::WriteCleanCopy(std::string& out, bool repair, int* fixedCount)
{
    try {
        // Counts the soft-mask group streams whose content was repaired.
        if (fixedCount) *fixedCount = 0;
        out.clear();
        // An encrypted file is copied only after it has been authorised.
        if (encrypted && !authorised) return false;

        const size_t entries = std::max<size_t>(xref.size(), 1); // object 0 at least
        std::unordered_set<int64_t> groups;
        if (repair) {
            for (size_t n = 1; n < entries; ++n) {
                if (xref[n].kind == 0) continue; // entries > 1 only when the table has them
                // Each object leaves the cache once visited, so the scan does not keep every
                // object of the file.
                CollectSoftMaskGroups(*this, GetObject(static_cast<int64_t>(n)), 0, groups);
                objectCache.erase(static_cast<int64_t>(n));
            }
            // No copy unless some group holds an operator to repair.
            bool any = false;
            // The check stops at the first group that can be repaired; with none, repair mode
            // returns false and out stays empty.
            for (int64_t g : groups) {
                const Obj stream = GetObject(g);
                std::string data, repaired;
                if (stream.type == kStream && ReadRawStream(stream, data) && DecryptStreamData(stream, data) &&
                    RepairedContent(*this, stream, std::move(data), repaired))
                    any = true;
                objectCache.erase(g);
                if (any) break;
            }
            if (!any) return false;
        }

        const int64_t size = fileSize > 0 ? fileSize : 0;
        // Room for the file's size plus an eighth is reserved, capped at kMaxCopy.
        out.reserve(static_cast<size_t>(std::min<int64_t>(size + size / 8, static_cast<int64_t>(kMaxCopy))));
        out += "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";

        // The page tree, flattened: the leaf pages in order with the entries they inherit.
        std::vector<PageEntry> pages;
        // Intermediate page-tree nodes: a node reached twice is skipped, which breaks cycles, and
        // all but the root are left out of the copy.
        std::unordered_set<int64_t> visited;
        std::unordered_map<int64_t, size_t> pageIndex;
        int64_t root = 0;
        const Obj& pagesRef = catalog.Get("Pages");
        if (pagesRef.type == kRef && pagesRef.intValue > 0) {
            root = pagesRef.intValue;
            std::vector<PageEntry> stack;
            stack.push_back(PageEntry{root, {}});
            // Depth-first with an explicit stack; kids are pushed in reverse so that pages come
            // off in document order.
            while (!stack.empty() && pages.size() < kMaxPages) {
                PageEntry top = std::move(stack.back());
                stack.pop_back();
                const Obj node = GetObject(top.number);
                if (!node.IsDictionary()) continue;
                // A node counts as intermediate when it has /Type /Pages or any /Kids; anything
                // else is a leaf page.
                if (node.Get("Type").IsName("Pages") || node.Get("Kids").type != kNull) {
                    if (!visited.insert(top.number).second) continue;
                    // A nearer node's value replaces an ancestor's, so each page inherits from its
                    // closest node; values are kept unresolved.
                    for (const char* key : {"Resources", "MediaBox", "CropBox", "Rotate"}) {
                        const Obj& value = node.Get(key);
                        if (value.type == kNull) continue;
                        auto it = std::find_if(top.inherited.begin(), top.inherited.end(),
                                               [&](const DictEntry& e) { return e.key == key; });
                        if (it != top.inherited.end())
                            it->value = value;
                        else
                            top.inherited.push_back(DictEntry{key, value});
                    }
                    const Obj kids = Resolve(node.Get("Kids"));
                    for (size_t i = kids.Count(); i-- > 0;) {
                        const Obj& kid = kids.At(i);
                        if (kid.type == kRef) stack.push_back(PageEntry{kid.intValue, top.inherited});
                    }
                } else {
                    // emplace keeps the first position of a page that the tree reaches more than
                    // once; later positions become copies.
                    pageIndex.emplace(top.number, pages.size());
                    pages.push_back(std::move(top));
                }
            }
        }

        // Objects the copy adds after the source's numbers: a page-tree node over the page when the catalog's /Pages
        // is a page itself (the catalog is written pointing at it), and a copy of each page that the tree reaches
        // more than once (a page has one parent).
        int64_t next = static_cast<int64_t>(entries);
        // A tree with pages whose root was never visited as an intermediate node has a page as its
        // root.
        const bool rootIsPage = !pages.empty() && !visited.count(root);
        const int64_t parent = rootIsPage ? next++ : root;
        std::vector<int64_t> kidNumbers(pages.size());
        for (size_t i = 0; i < pages.size(); ++i)
            kidNumbers[i] = pageIndex[pages[i].number] == i ? pages[i].number : next++;
        const size_t written = static_cast<size_t>(next);
        const Obj& catalogRef = trailer.Get("Root");
        const int64_t catalogNumber = catalogRef.type == kRef ? catalogRef.intValue : -1;
        auto pointAtParent = [&](const Obj& dict) {
            // The dictionary vector is duplicated before /Pages is patched, so the original object
            // keeps its own entries.
            Obj patched = dict;
            if (!rootIsPage || !dict.IsDictionary()) return patched;
            patched.dict = std::make_shared<std::vector<DictEntry>>(*dict.dict);
            for (DictEntry& e : *patched.dict)
                if (e.key == "Pages") e.value = MakeRef(parent, 0);
            return patched;
        };
        // A page as written: /Parent names the flat node, and the entries it inherits are its own.
        auto pageCopy = [&](const Obj& page, const Inherited& inherited) {
            Obj o = page;
            auto fresh = std::make_shared<std::vector<DictEntry>>(*page.dict);
            bool hasParent = false;
            for (DictEntry& e : *fresh)
                if (e.key == "Parent") {
                    // The new parent's generation is 0 when its number lies past the source's
                    // table.
                    e.value = MakeRef(parent, GenerationOf(*this, parent));
                    hasParent = true;
                }
            if (!hasParent && parent != root) fresh->push_back(DictEntry{"Parent", MakeRef(parent, 0)});
            // Inherited entries are added only for keys the page lacks, so the page's own values
            // win.
            for (const DictEntry& entry : inherited) {
                bool has = false;
                for (const DictEntry& e : *fresh) has = has || e.key == entry.key;
                if (!has) fresh->push_back(entry);
            }
            o.dict = fresh;
            return o;
        };
        // An offset of -1 marks a number that is written as a free entry.
        std::vector<int64_t> offsets(written, -1);
        auto header = [&](int64_t number, int64_t generation) {
            offsets[static_cast<size_t>(number)] = static_cast<int64_t>(out.size());
            AppendInt(out, number);
            out.push_back(' ');
            AppendInt(out, generation);
            out += " obj\n";
        };

        const Obj& encryptRef = trailer.Get("Encrypt");
        const int64_t encryptNumber = encryptRef.type == kRef ? encryptRef.intValue : -1;
        // Source objects are written in number order, each dropped from the cache once written.
        for (size_t n = 1; n < entries; ++n) {
            const int64_t number = static_cast<int64_t>(n);
            if (xref[n].kind == 0) continue;
            // The encryption dictionary is dropped since the copy is unencrypted, and all
            // intermediate tree nodes but the root are left out, replaced by the flat tree.
            if (number == encryptNumber || (!pages.empty() && number != root && visited.count(number))) {
                objectCache.erase(number);
                continue;
            }
            Obj o = GetObject(number);
            // Null objects are not written and stay free in the table.
            if (o.type == kNull) {
                objectCache.erase(number);
                continue;
            }
            // The root node is replaced by one flat /Pages node listing every leaf page, copies
            // included, with /Count their number.
            if (!pages.empty() && number == root && !rootIsPage) {
                Obj kids = MakeArray();
                kids.array->reserve(pages.size());
                for (int64_t kid : kidNumbers) kids.array->push_back(MakeRef(kid, GenerationOf(*this, kid)));
                Obj flat = MakeDict();
                flat.dict->push_back(DictEntry{"Type", MakeName("Pages")});
                flat.dict->push_back(DictEntry{"Kids", kids});
                flat.dict->push_back(DictEntry{"Count", MakeInt(static_cast<int64_t>(pages.size()))});
                o = flat;
            } else if (auto it = pageIndex.find(number); it != pageIndex.end() && o.IsDictionary()) {
                o = pageCopy(o, pages[it->second].inherited);
            }
            if (number == catalogNumber) o = pointAtParent(o);
            if (o.type == kStream) {
                const Obj& type = o.Get("Type");
                // Cross-reference and object streams are left out, since the copy uses neither
                // kind.
                if (type.IsName("XRef") || type.IsName("ObjStm")) {
                    objectCache.erase(number);
                    continue;
                }
            }
            header(number, GenerationOf(*this, number));
            if (o.type == kStream) {
                std::string data;
                // A stream whose raw data cannot be read is written with no data.
                if (!ReadRawStream(o, data)) data.clear();
                DecryptStreamData(o, data);
                bool decoded = false;
                // Only soft-mask groups are repaired; repaired data is written decoded, without
                // its filters.
                if (repair && groups.count(number)) {
                    std::string repaired;
                    if (RepairedContent(*this, o, data, repaired)) {
                        data.swap(repaired);
                        decoded = true;
                        if (fixedCount) ++*fixedCount;
                    }
                }
                AppendStreamDictionary(out, o, decoded, data.size());
                out += "\nstream\n";
                out += data;
                out += "\nendstream";
            } else {
                o.Serialize(out);
            }
            out += "\nendobj\n";
            objectCache.erase(number);
            if (out.size() > kMaxCopy) return false;
        }

        // The node the catalog was pointed at, with the root page as its only kid.
        if (rootIsPage) {
            header(parent, 0);
            out += "<</Type /Pages/Kids [";
            MakeRef(root, GenerationOf(*this, root)).Serialize(out);
            out += "]/Count 1>>\nendobj\n";
        }
        // Copies of pages reached more than once carry the page's dictionary with a /Parent of the
        // flat node.
        for (size_t i = 0; i < pages.size(); ++i) {
            if (kidNumbers[i] == pages[i].number) continue;
            const Obj page = GetObject(pages[i].number);
            header(kidNumbers[i], 0);
            // The dictionary alone, also of a page written as a stream.
            AppendDictionary(out, pageCopy(page.IsDictionary() ? page : MakeDict(), pages[i].inherited).dict.get());
            out += "\nendobj\n";
            objectCache.erase(pages[i].number);
            if (out.size() > kMaxCopy) return false;
        }

        const int64_t xrefAt = static_cast<int64_t>(out.size());
        out += "xref\n0 ";
        AppendInt(out, static_cast<int64_t>(written));
        out.push_back('\n');
        char line[32];
        // One section covers numbers 0 to written - 1; object 0 is free with generation 65535.
        for (size_t n = 0; n < written; ++n) {
            if (offsets[n] >= 0)
                std::snprintf(line, sizeof line, "%010lld %05d n \n", static_cast<long long>(offsets[n]),
                              static_cast<int>(GenerationOf(*this, static_cast<int64_t>(n))));
            else
                std::snprintf(line, sizeof line, "%010d %05d f \n", 0, n == 0 ? 65535 : 0);
            // Each entry is exactly 20 bytes: ten digits, a space, five digits, a space, the type
            // letter, a space and the newline.
            out.append(line, 20);
        }
        out += "trailer\n<</Size ";
        AppendInt(out, static_cast<int64_t>(written));
        // Only /Root, /Info and /ID follow /Size from the source trailer.
        for (const char* key : {"Root", "Info", "ID"}) {
            const Obj& value = trailer.Get(key);
            if (value.type == kNull) continue;
            AppendName(out, key);
            out.push_back(' ');
            if (value.IsDictionary()) // a catalog written in the trailer itself
                pointAtParent(value).Serialize(out);
            else
                value.Serialize(out);
        }
        out += ">>\nstartxref\n";
        AppendInt(out, xrefAt);
        out += "\n%%EOF\n";
        return out.size() <= kMaxCopy;
    } catch (...) {
        // Out of memory: no copy.
        objectCache.clear();
        return false;
    }
}

} // namespace pdf
