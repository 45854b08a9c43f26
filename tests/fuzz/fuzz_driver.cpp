// A stand-in for libFuzzer's driver where no clang can build the target: it replays the seed
// files, then feeds seeded random mutations of them to LLVMFuzzerTestOneInput for a bounded
// time or count. It takes libFuzzer's -max_total_time=, -runs= and -seed= options and seed
// files or folders, and exits non-zero (through abort or a sanitizer) on a fault.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

const char* const kTokens[] = {
    "/",
    "\\",
    "//",
    ":",
    "@",
    "?",
    "#",
    "%",
    "%2e",
    "%2E",
    ".",
    "..",
    "../",
    "[",
    "]",
    "::",
    "0x",
    "0",
    "255",
    "4294967296",
    "-",
    "xn--",
    "\t",
    "\n",
    " ",
    "\x7f",
    "\xc3\x9f",
    "\xe2\x98\x83",
    "\xef\xbc\x8e",
    "\xe3\x80\x82",
    "\xc2\xad",
    "\xff",
    "\xed\xa0\x80",
    "file:",
    "http:",
    "https:",
    "sc:",
    "blob:",
    "C:",
    "c|",
    "localhost",
    ":80",
    ":65536",
    "%00",
    "%zz",
    "%C3%9F",
};

std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void run(const std::string& s) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

}  // namespace

int main(int argc, char** argv) {
    double max_seconds = 20;
    long long max_runs = -1;
    unsigned seed = 1;
    std::vector<std::string> pool;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("-max_total_time=", 0) == 0) {
            max_seconds = std::atof(a.c_str() + 16);
        } else if (a.rfind("-runs=", 0) == 0) {
            max_runs = std::atoll(a.c_str() + 6);
        } else if (a.rfind("-seed=", 0) == 0) {
            seed = static_cast<unsigned>(std::atoll(a.c_str() + 6));
        } else if (a.rfind("-", 0) == 0) {
            std::fprintf(stderr, "fuzz_driver: ignoring option %s\n", a.c_str());
        } else if (std::filesystem::is_directory(a)) {
            for (const auto& e : std::filesystem::directory_iterator(a)) {
                if (e.is_regular_file())
                    pool.push_back(read_file(e.path()));
            }
        } else {
            pool.push_back(read_file(a));
        }
    }
    for (const auto& s : pool)
        run(s);
    if (pool.empty())
        pool.push_back("http://example.com/");
    const size_t seeds = pool.size();

    std::mt19937 gen(seed);
    auto below = [&gen](size_t n) { return n ? static_cast<size_t>(gen() % n) : 0; };
    const auto start = std::chrono::steady_clock::now();
    long long runs = 0;
    for (; max_runs < 0 || runs < max_runs; ++runs) {
        if ((runs & 1023) == 0) {
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            if (spent.count() >= max_seconds)
                break;
        }
        std::string s = pool[below(pool.size())];
        const size_t ops = 1 + below(4);
        for (size_t k = 0; k < ops; ++k) {
            const size_t at = below(s.size() + 1);
            switch (below(7)) {
                case 0:
                    s.insert(at, kTokens[below(std::size(kTokens))]);
                    break;
                case 1:
                    s.erase(at, 1 + below(4));
                    break;
                case 2:
                    if (at < s.size())
                        s[at] = static_cast<char>(gen());
                    break;
                case 3:
                    s.insert(at, s.substr(at, 1 + below(16)));
                    break;
                case 4: {
                    const std::string& other = pool[below(pool.size())];
                    s = s.substr(0, at) + other.substr(below(other.size() + 1));
                    break;
                }
                case 5:
                    s.insert(at, 1, static_cast<char>(gen()));
                    break;
                default:
                    if (at < s.size())
                        s[at] ^= static_cast<char>(1u << below(8));
                    break;
            }
        }
        if (s.size() > 4096)
            s.resize(4096);
        run(s);
        // Without coverage feedback, a few mutants join the pool so that changes can stack.
        if (below(64) == 0) {
            if (pool.size() < seeds * 4) {
                pool.push_back(std::move(s));
            } else {
                pool[seeds + below(pool.size() - seeds)] = std::move(s);
            }
        }
    }
    std::printf("fuzz_driver: %lld mutated inputs from %zu seeds, no fault\n", runs, seeds);
    return 0;
}
