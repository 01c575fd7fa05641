// CRC-32 (the zip, PNG and RAR polynomial): PNG chunk checks, the tests and the stand-in archive libraries.
#pragma once
#include <cstddef>
#include <cstdint>

inline uint32_t Crc32(const void* data, size_t n, uint32_t crc = 0) {
    static const struct Table {
        uint32_t v[256];
        Table() {
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t c = i;
                for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                v[i] = c;
            }
        }
    } table;
    const auto* p = static_cast<const uint8_t*>(data);
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table.v[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
