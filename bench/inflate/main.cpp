// bench_inflate SET RAW DEFLATED [SET RAW DEFLATED ...]
// Decodes each raw DEFLATE file with Inflate and with zlib's inflate (same process, same output size, buffers
// reused between runs), checks both against the original and prints, per set:
//   inflate SET ours_MiBps zlib_MiBps ratio
// Speeds are uncompressed MiB per second, the best of several runs.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zip/inflate.h"

namespace {

bool ReadFile(const char* path, std::string& data) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

bool ZlibInflate(const std::string& in, std::vector<unsigned char>& out) {
    z_stream s;
    std::memset(&s, 0, sizeof s);
    if (inflateInit2(&s, -15) != Z_OK) return false;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    s.avail_in = uInt(in.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    const int rc = inflate(&s, Z_FINISH);
    inflateEnd(&s);
    return rc == Z_STREAM_END && s.total_out == out.size();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (argc - 1) % 3 != 0) {
        std::fprintf(stderr, "usage: bench_inflate SET RAW DEFLATED ...\n");
        return 2;
    }
    const int kRuns = 9;
    int failures = 0;
    for (int a = 1; a + 2 < argc; a += 3) {
        const char* set = argv[a];
        std::string raw, deflated;
        if (!ReadFile(argv[a + 1], raw) || !ReadFile(argv[a + 2], deflated)) {
            std::fprintf(stderr, "%s: cannot read the data\n", set);
            ++failures;
            continue;
        }
        const double mib = double(raw.size()) / (1024.0 * 1024.0);
        std::string ours;
        std::vector<unsigned char> theirs(raw.size());
        double bestOurs = 1e30, bestZlib = 1e30;
        bool ok = true;
        for (int run = 0; run < kRuns && ok; ++run) {
            // The two take turns in going first, so that neither always finds the input warm in the cache.
            for (int turn = 0; turn < 2 && ok; ++turn) {
                auto t0 = std::chrono::steady_clock::now();
                if ((run + turn) % 2 == 0) {
                    // The caller knows the uncompressed size, as a zip member's directory entry gives it.
                    ok = Inflate(reinterpret_cast<const uint8_t*>(deflated.data()), deflated.size(), ours, false,
                                 raw.size());
                    bestOurs = std::min(bestOurs, Seconds(t0, std::chrono::steady_clock::now()));
                } else {
                    ok = ZlibInflate(deflated, theirs);
                    bestZlib = std::min(bestZlib, Seconds(t0, std::chrono::steady_clock::now()));
                }
            }
        }
        if (!ok || ours != raw || std::memcmp(theirs.data(), raw.data(), raw.size()) != 0) {
            std::fprintf(stderr, "%s: decoded data differs from the original\n", set);
            ++failures;
            continue;
        }
        const double oursSpeed = mib / bestOurs, zlibSpeed = mib / bestZlib;
        std::printf("inflate %s %.1f %.1f %.2f\n", set, oursSpeed, zlibSpeed, oursSpeed / zlibSpeed);
        std::fflush(stdout);
    }
    return failures ? 1 : 0;
}
