// The check phase over a manifest: answers in manifest order, names joined to
// the installation folder, and the safe-entry filter in front of it.
#include <gtest/gtest.h>

#include "support/pseudo_random.hpp"
#include "patcher/check_phase.hpp"
#include "patcher/hash_file.hpp"
#include "runtime/task.hpp"
#include "support/temp_dir.hpp"

namespace brask::patcher {
namespace {

using brask::testing::TempDir;
using brask::testing::write_file;

TEST(CollectSafeEntries, KeepsSafeNamesInOrder) {
    const std::vector<PatchFile> manifest = {{"a", 1, 1}, {"../b", 2, 2}, {"c", 3, 3}, {"c", 4, 4}, {"/d", 5, 5}};
    const SafeEntries safe = collect_safe_entries(manifest);
    ASSERT_EQ(safe.size(), 3u);
    EXPECT_EQ(&safe[0].get(), &manifest[0]);
    EXPECT_EQ(&safe[1].get(), &manifest[2]);
    EXPECT_EQ(&safe[2].get(), &manifest[3]);
}

TEST(CheckPhase, AnswersInManifestOrder) {
    TempDir dir;
    // A large first file keeps its task busy while the small ones behind it end.
    const std::string big = testing::pseudo_random_bytes(32 << 20);
    write_file(dir / "big.pak", big);
    write_file(dir / "data/maps/town.bin", "town");
    write_file(dir / "data/wrong.bin", "wrong");
    const auto digest = [&](const char* name) { return *hash_file_blocking(dir / name); };

    const std::vector<PatchFile> manifest = {
        {"big.pak", big.size(), digest("big.pak") ^ 1},              // differs: needs update
        {"data\\maps\\town.bin", 4, digest("data/maps/town.bin")},  // backslashes, up to date
        {"missing.bin", 3, 0},                                       // missing
        {"data/wrong.bin", 5, digest("data/wrong.bin") + 1},         // other content
        {"data/maps/town.bin", 4, digest("data/maps/town.bin")},    // up to date
        {"data/wrong.bin", 6, digest("data/wrong.bin")},             // other length
    };
    auto checked = std::make_shared<std::atomic<std::uint32_t>>(0);
    const auto states = runtime::block_on(run_check_phase(dir.path(), collect_safe_entries(manifest), 2, checked));
    constexpr LocalState kStale = LocalState::Stale;
    constexpr LocalState kCurrent = LocalState::Current;
    EXPECT_EQ(states, (std::vector<LocalState>{kStale, kCurrent, kStale, kStale, kCurrent, kStale}));
    EXPECT_EQ(checked->load(), manifest.size());
}

}  // namespace
}  // namespace brask::patcher
