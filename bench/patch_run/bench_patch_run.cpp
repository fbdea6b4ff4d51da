// Drives whole patch runs for bench/patch_run/run.sh, which times them next to
// curl fetching the same files.
//
//   bench_patch_run manifest <served folder>       writes <folder>/files.json for <folder>/files
//   bench_patch_run run <base address> <install folder>
//       one patch run; prints its answer and the event count
#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "patcher/free_space.hpp"
#include "patcher/hash_file.hpp"
#include "patcher/patch_run.hpp"
#include "runtime/task.hpp"

namespace fs = std::filesystem;
using namespace brask;

namespace {

// Lists every regular file below root/files and sorts them by path, so the manifest order is the
// same on each run. Each file is hashed with the blocking hasher. Names are relative to root/files
// with forward slashes: root/files/a/b.pak becomes "a/b.pak".
int write_manifest(const fs::path& root) {
    nlohmann::json manifest = nlohmann::json::array();
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(root / "files")) {
        if (item.is_regular_file()) files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        auto digest = patcher::hash_file_blocking(file);
        // One file that cannot be hashed stops the whole manifest with status 1, before files.json
        // is opened.
        if (!digest) {
            std::fprintf(stderr, "%s\n", digest.error().c_str());
            return 1;
        }
        manifest.push_back({{"fileName", fs::relative(file, root / "files").generic_string()},
                            {"size", fs::file_size(file)},
                            {"hash", *digest}});
    }
    // The array is written in one dump, and any existing files.json is truncated.
    std::ofstream(root / "files.json") << manifest.dump();
    return 0;
}

// AppState is built on the install folder, and runtime::block_on drives the whole patch run to its
// end on this thread.
int run(const std::string& base_url, const fs::path& install_dir) {
    AppState state{install_dir};
    // The counter lives in a shared_ptr so the emit callback can hold its own copy. Each event
    // adds one, whatever its name or payload.
    auto events = std::make_shared<std::atomic<int>>(0);
    patcher::PatchHost host;
    host.emit = [events](std::string_view, std::string_view) { events->fetch_add(1); };
    patcher::PatchSettings settings{.channel = "bench", .base_url = base_url, .free_space = patcher::free_space};
    auto answer = runtime::block_on(patcher::start_patching(host, state, std::move(settings)));
    if (!answer) {
        std::fprintf(stderr, "%s\n", answer.error().c_str());
        return 1;
    }
    std::printf("%s (%d events)\n", answer->c_str(), events->load());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The argument count must match exactly. Anything else prints the usage and returns 2, which
    // differs from the 1 of a failed command.
    if (args.size() == 2 && args[0] == "manifest") return write_manifest(args[1]);
    if (args.size() == 3 && args[0] == "run") return run(args[1], args[2]);
    std::fprintf(stderr, "usage: bench_patch_run manifest <folder> | run <base address> <install folder>\n");
    return 2;
}
