// Builds Palm databases and the MOBI structures inside them, byte by byte, for the reader tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "readers/palmdb.h"

namespace palmbuild {

// Opens a database held in memory.
inline bool OpenMemory(PalmDatabase& db, const std::string& bytes) {
    auto data = std::make_shared<std::string>(bytes);
    return db.OpenSource(int64_t(data->size()), [data](uint64_t offset, void* out, size_t count) {
        if (offset > data->size() || data->size() - offset < count) return false;
        std::memcpy(out, data->data() + offset, count);
        return true;
    });
}

inline void Put16(std::string& s, size_t pos, uint32_t v) {
    if (s.size() < pos + 2) s.resize(pos + 2, '\0');
    s[pos] = char(v >> 8);
    s[pos + 1] = char(v);
}
inline void Put32(std::string& s, size_t pos, uint32_t v) {
    if (s.size() < pos + 4) s.resize(pos + 4, '\0');
    for (int i = 0; i < 4; ++i) s[pos + i] = char(v >> (24 - 8 * i));
}
inline void Add16(std::string& s, uint32_t v) { Put16(s, s.size(), v); }
inline void Add32(std::string& s, uint32_t v) { Put32(s, s.size(), v); }

// A database of these records, laid out one after the other behind the record list.
inline std::string Database(const std::vector<std::string>& records, const std::string& name = "Test Book",
                            const std::string& typeCreator = "BOOKMOBI") {
    std::string db(78, '\0');
    db.replace(0, std::min<size_t>(name.size(), 32), name.substr(0, 32));
    db.replace(60, 8, (typeCreator + std::string(8, '\0')).substr(0, 8));
    Put16(db, 76, uint32_t(records.size()));
    size_t offset = 78 + 8 * records.size() + 2;
    for (const std::string& r : records) {
        Add32(db, uint32_t(offset));
        Add32(db, 0);
        offset += r.size();
    }
    db.append(2, '\0');
    for (const std::string& r : records) db += r;
    return db;
}

// Record 0: the PalmDOC fields and, when `mobiLength` is not 0, a MOBI header of that length (counted from 16)
// whose fields are given as (offset in the record, u32 value), and EXTH records behind it.
struct Record0 {
    uint16_t compression = 1;
    uint32_t textLength = 0;
    uint16_t textRecords = 0;
    uint16_t encryption = 0;
    uint32_t mobiLength = 0;
    uint32_t version = 6;
    uint32_t encoding = 65001;
    std::vector<std::pair<size_t, uint32_t>> fields;
    std::vector<std::pair<uint32_t, std::string>> exth;
    std::string fullName;

    std::string Bytes() const {
        std::string r(16, '\0');
        Put16(r, 0, compression);
        Put32(r, 4, textLength);
        Put16(r, 8, textRecords);
        Put16(r, 12, encryption);
        if (!mobiLength) return r;
        r.resize(16 + mobiLength, '\0');
        r.replace(16, 4, "MOBI");
        Put32(r, 20, mobiLength);
        Put32(r, 28, encoding);
        Put32(r, 36, version);
        Put32(r, 108, 0xFFFFFFFF);
        if (!exth.empty()) Put32(r, 128, 0x40);
        for (const auto& [at, v] : fields) Put32(r, at, v);
        if (!exth.empty()) {
            std::string block = "EXTH";
            Add32(block, 0);
            Add32(block, uint32_t(exth.size()));
            for (const auto& [type, data] : exth) {
                Add32(block, type);
                Add32(block, uint32_t(data.size() + 8));
                block += data;
            }
            Put32(block, 4, uint32_t(block.size()));
            r += block;
        }
        if (!fullName.empty()) {
            Put32(r, 84, uint32_t(r.size()));
            Put32(r, 88, uint32_t(fullName.size()));
            r += fullName;
        }
        return r;
    }
};

// Forward variable-length number: 7 bits a byte, the last byte marked with bit 7.
inline std::string Vwi(uint32_t v) {
    std::string out;
    do {
        out.insert(out.begin(), char(v & 0x7F));
        v >>= 7;
    } while (v);
    out.back() = char(out.back() | 0x80);
    return out;
}

// An INDX main record with a TAGX table of (tag, values per entry, mask, end flag) and `records` index records.
inline std::string IndexMain(const std::vector<std::vector<uint8_t>>& tags, uint32_t controlBytes, uint32_t records,
                             uint32_t cncxRecords) {
    std::string r = "INDX";
    Put32(r, 4, 192);
    Put32(r, 24, records);
    Put32(r, 52, cncxRecords);
    r.resize(192, '\0');
    std::string tagx = "TAGX";
    Add32(tagx, uint32_t(12 + 4 * tags.size()));
    Add32(tagx, controlBytes);
    for (const auto& t : tags)
        for (uint8_t b : t) tagx.push_back(char(b));
    return r + tagx;
}

// An INDX index record holding these entries (each: name length, name, control bytes and tag data, as given).
inline std::string IndexRecord(const std::vector<std::string>& entries) {
    std::string r = "INDX";
    r.resize(192, '\0');
    std::vector<uint32_t> starts;
    for (const std::string& e : entries) {
        starts.push_back(uint32_t(r.size()));
        r += e;
    }
    const uint32_t idxt = uint32_t(r.size());
    Put32(r, 20, idxt);
    Put32(r, 24, uint32_t(entries.size()));
    r += "IDXT";
    for (uint32_t s : starts) Add16(r, s);
    return r;
}

// A MOBI6 book of one uncompressed text record whose cover (EXTH 201, offset 0) is the picture record after it.
inline std::string CoverBook(const std::string& text, const std::string& picture) {
    Record0 r0;
    r0.mobiLength = 232;
    std::string zero;
    Add32(zero, 0);
    r0.exth = {{201, zero}};
    r0.fields = {{108, 2}, {244, 0xFFFFFFFF}};
    r0.textRecords = 1;
    r0.textLength = uint32_t(text.size());
    return Database({r0.Bytes(), text, picture});
}

} // namespace palmbuild
