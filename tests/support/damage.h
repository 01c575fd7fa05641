// Damaged copies of a file for the hostile tests of the readers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace testutil {

// Calls use(bytes) with damaged copies of each original: `rounds` copies with one to eight bytes
// changed at random (one generator, seeded with seed, for all originals), then the original cut
// short at about `cuts` evenly spaced lengths.
template <typename Use>
void ForEachDamagedCopy(const std::vector<const std::string*>& originals, uint32_t seed, int rounds, size_t cuts,
                        Use use) {
    std::mt19937 random(seed);
    for (const std::string* original : originals) {
        for (int round = 0; round < rounds; ++round) {
            std::string bytes = *original;
            const int changes = 1 + static_cast<int>(random() % 8);
            for (int k = 0; k < changes; ++k) bytes[random() % bytes.size()] = static_cast<char>(random());
            use(bytes);
        }
        for (size_t cut = 1; cut < original->size(); cut += original->size() / cuts + 1) use(original->substr(0, cut));
    }
}

} // namespace testutil
