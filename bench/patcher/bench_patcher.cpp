// Drives the patcher's heavy paths for bench/patcher/run.sh, which times them
// next to their command-line peers. Each sub-command prints nothing but errors.
//
//   bench_patcher generate <folder> <small files> <large files> <MiB per large file>
//   bench_patcher spread <folder> <files> <least bytes> <most bytes> <seed>
//       files of random bytes, sizes spread evenly over the range, 256 a folder
//   bench_patcher list <folder> <xxhsum -H3 output>
//       prints "<size> <digest> <name>" for each file of the xxhsum output
//   bench_patcher concurrency
//   bench_patcher check <folder> [<list>]
//       without a list: every file against a digest no file has (all hashed);
//       with one: the check phase against that manifest, failing unless every
//       file is found up to date
//   bench_patcher download <url> <destination>
//   bench_patcher decompress <file.zst> <target>
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/check_file.hpp"
#include "patcher/check_phase.hpp"
#include "patcher/decompress.hpp"
#include "patcher/download_file.hpp"
#include "patcher/http_client.hpp"
#include "runtime/task.hpp"

namespace fs = std::filesystem;
using namespace brask::patcher;

namespace {

// Text-like bytes from a 64-letter alphabet: zstd shrinks them to about 3/4.
void write_generated(const fs::path& file, std::size_t size, unsigned long long seed) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 \n";
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    unsigned long long x = 0x9E3779B97F4A7C15ull ^ (seed * 0xBF58476D1CE4E5B9ull + 1);
    while (size > 0) {
        const std::size_t n = std::min(size, block.size());
        for (std::size_t i = 0; i < n; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            block[i] = kLetters[x & 63];
        }
        out.write(block.data(), static_cast<std::streamsize>(n));
        size -= n;
    }
}

int generate(const fs::path& root, int small, int large, int large_mib) {
    for (int i = 0; i < small; ++i) {
        const fs::path dir = root / "small" / std::to_string(i / 256);
        fs::create_directories(dir);
        write_generated(dir / fmt::format("f{}.dat", i), 1024 + (i * 7919) % (62 * 1024), i);
    }
    fs::create_directories(root / "large");
    for (int i = 0; i < large; ++i) {
        write_generated(root / "large" / fmt::format("big{}.pak", i),
                        static_cast<std::size_t>(large_mib) << 20, 100000 + i);
    }
    return 0;
}

// Incompressible bytes, the kind game archives hold, written 1 MiB at a time.
void write_random(const fs::path& file, std::size_t size, std::uint64_t& x) {
    std::ofstream out(file, std::ios::binary);
    std::vector<std::uint64_t> block(std::min<std::size_t>((size + 7) / 8, 1 << 17));
    while (size > 0) {
        for (auto& word : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        const std::size_t n = std::min(size, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        size -= n;
    }
}

int spread(const fs::path& root, long count, std::size_t least, std::size_t most, std::uint64_t seed) {
    std::uint64_t x = 0x9E3779B97F4A7C15ull ^ (seed * 0xBF58476D1CE4E5B9ull + 1);
    for (long i = 0; i < count; ++i) {
        const fs::path dir = root / fmt::format("d{}", i / 256);
        if (i % 256 == 0) fs::create_directories(dir);
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const std::size_t size = least + (most > least ? x % (most - least + 1) : 0);
        write_random(dir / fmt::format("f{}.dat", i), size, x);
    }
    return 0;
}

// xxhsum's lines read "XXH3 (<name>) = <16 hex digits>".
int list(const fs::path& root, const fs::path& sums) {
    std::ifstream in(sums);
    for (std::string line; std::getline(in, line);) {
        const auto open = line.find(" (");
        const auto close = line.rfind(") = ");
        if (open == std::string::npos || close == std::string::npos) continue;
        std::string name = line.substr(open + 2, close - open - 2);
        if (name.starts_with("./")) name.erase(0, 2);
        const std::string digest = line.substr(close + 4);
        std::printf("%ju %s %s\n", static_cast<std::uintmax_t>(fs::file_size(root / name)), digest.c_str(),
                    name.c_str());
    }
    return 0;
}

// The check phase against the manifest of `listing` (see `list`).
int check_listed(const fs::path& root, const fs::path& listing) {
    std::vector<PatchFile> manifest;
    {
        std::ifstream in(listing);
        std::uint64_t size = 0;
        std::string digest, name;
        while (in >> size >> digest >> name) manifest.push_back({name, size, std::stoull(digest, nullptr, 16)});
    }
    auto checked = std::make_shared<std::atomic<std::uint32_t>>(0);
    const auto stale = brask::runtime::block_on(
        run_check_phase(root, collect_safe_entries(manifest), check_concurrency(), checked));
    const auto outdated = std::count_if(stale.begin(), stale.end(), [](LocalState state) { return needs_update(state); });
    if (stale.size() != manifest.size() || outdated != 0) {
        std::fprintf(stderr, "check: %zd of %zu files found out of date\n", static_cast<std::ptrdiff_t>(outdated),
                     manifest.size());
        return 1;
    }
    return 0;
}

// Every file under `root` against a manifest of its true sizes and a digest no
// file has, so each one is read and hashed in full.
int check(const fs::path& root) {
    std::vector<PatchFile> manifest;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            manifest.push_back({fs::relative(entry.path(), root).string(), entry.file_size(), 0});
        }
    }
    auto checked = std::make_shared<std::atomic<std::uint32_t>>(0);
    const auto stale = brask::runtime::block_on(
        run_check_phase(root, collect_safe_entries(manifest), check_concurrency(), checked));
    if (stale.size() != manifest.size()) return 1;
    return 0;
}

int download(const std::string& url, const fs::path& destination) {
    auto client = build_http_client();
    if (!client) {
        std::fprintf(stderr, "%s\n", client.error().c_str());
        return 1;
    }
    fs::remove(destination);
    ByteCounter total{0};
    ByteCounter own{0};
    auto result = download_file_blocking(*client, url, destination, 0, {total, own});
    if (!result) {
        std::fprintf(stderr, "download: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}

int decompress(const fs::path& compressed, const fs::path& target) {
    // The call removes its input, so it works on a second name of the same file.
    const fs::path link = fmt::format("{}.bench.zst", compressed.string());
    fs::remove(link);
    fs::create_hard_link(compressed, link);
    auto result = decompress_zst(link, target);
    if (!result) {
        std::fprintf(stderr, "decompress: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}

void print_peak_memory(const char* what) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "%s: peak memory %ld KiB\n", what, usage.ru_maxrss);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    int status = 2;
    if (args.size() == 5 && args[0] == "generate") {
        status = generate(args[1], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    } else if (args.size() == 1 && args[0] == "concurrency") {
        std::printf("%zu\n", check_concurrency());
        return 0;
    } else if (args.size() == 6 && args[0] == "spread") {
        status = spread(args[1], std::atol(argv[3]), std::strtoull(argv[4], nullptr, 10),
                        std::strtoull(argv[5], nullptr, 10), std::strtoull(argv[6], nullptr, 10));
        return status;
    } else if (args.size() == 3 && args[0] == "list") {
        return list(args[1], args[2]);
    } else if (args.size() == 2 && args[0] == "check") {
        status = check(args[1]);
    } else if (args.size() == 3 && args[0] == "check") {
        status = check_listed(args[1], args[2]);
    } else if (args.size() == 3 && args[0] == "download") {
        status = download(std::string(args[1]), args[2]);
    } else if (args.size() == 3 && args[0] == "decompress") {
        status = decompress(args[1], args[2]);
    } else {
        std::fprintf(stderr, "usage: see the head of bench_patcher.cpp\n");
        return 2;
    }
    print_peak_memory(argv[1]);
    return status;
}
