// The RE2 side of the search benchmark (native): for every row of DIR/rows.tsv, the leftmost
// match of the pattern in DIR/NAME.txt, best of three. Prints `NAME re2_ms`.
#include <re2/re2.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string dir = argv[1];
    std::ifstream rows(dir + "/rows.tsv");
    std::string line;
    while (std::getline(rows, line)) {
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        const std::string name = line.substr(0, a), pattern = line.substr(b + 1);
        std::ifstream f(dir + "/" + name + ".txt", std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        const std::string text = s.str();
        RE2::Options options;
        options.set_max_mem(1 << 30);
        double best = -1;
        for (int i = 0; i < 3; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            RE2 re("(" + pattern + ")", options);
            re2::StringPiece match;
            re.Match(text, 0, text.size(), RE2::UNANCHORED, &match, 1);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (best < 0 || ms < best) best = ms;
        }
        std::printf("%s %.1f\n", name.c_str(), best);
    }
    return 0;
}
