// The test of one local file against its manifest entry, and the bound on how
// many files are tested at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "patcher/check_file.hpp"
#include "patcher/entry_workers.hpp"
#include "patcher/hash_file.hpp"
#include "runtime/task.hpp"
#include "support/pseudo_random.hpp"
#include "support/temp_dir.hpp"

namespace brask::patcher {
namespace {

using brask::testing::TempDir;
using brask::testing::write_file;
namespace fs = std::filesystem;

constexpr std::uint64_t kEmptyDigest = 0x2d06800538d394c2ull;

class NeedsUpdate : public ::testing::Test {
protected:
    bool check(std::string_view name, std::uint64_t size, std::uint64_t hash, bool grant_run_bits = false) {
        const InstallRoot root = *InstallRoot::open(dir.path());
        return needs_update(check_local_file(root, name, size, hash, scratch, grant_run_bits));
    }

    TempDir dir;
    HashScratch scratch;
};

TEST_F(NeedsUpdate, ExistenceLengthAndDigest) {
    const std::string content = testing::pseudo_random_bytes(100000);
    write_file(dir / "good.bin", content);
    write_file(dir / "data/maps/town.bin", "town");
    const std::uint64_t digest = *hash_file_blocking(dir / "good.bin");
    write_file(dir / "empty.bin", "");

    EXPECT_FALSE(check("good.bin", content.size(), digest));
    EXPECT_TRUE(check("good.bin", content.size(), digest ^ 1)) << "same length, other content";
    EXPECT_TRUE(check("good.bin", content.size() + 1, digest)) << "other length";
    EXPECT_TRUE(check("missing.bin", 0, kEmptyDigest));
    EXPECT_TRUE(check("no/such/folder/file.bin", 0, kEmptyDigest));
    EXPECT_FALSE(check("empty.bin", 0, kEmptyDigest));
    EXPECT_FALSE(check("data\\maps\\town.bin", 4, *hash_file_blocking(dir / "data/maps/town.bin")));
    EXPECT_TRUE(check("data", 0, kEmptyDigest)) << "a folder";
}

// A socket has a length (0) but can be opened by nobody, root included.
TEST_F(NeedsUpdate, FileThatCannotBeOpenedNeedsUpdate) {
    const fs::path socket_path = dir / "socket";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(hash_file_blocking(socket_path));
    EXPECT_TRUE(check("socket", 0, kEmptyDigest));
    ::close(fd);
}

// Neither a pipe without a writer nor an endless device holds the check up: both
// are no regular files and need an update at once, even for a size-0 entry.
TEST_F(NeedsUpdate, PipesAndDevicesAnswerAtOnce) {
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(check("pipe", 0, kEmptyDigest));
    EXPECT_TRUE(check("zero", 0, kEmptyDigest));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// A link reads another name's file, which the same run may rewrite or remove:
// such a name is never current, whatever it reads. A regular file that shares
// its inode is current when its bytes are right; with wrong bytes it is not the
// name's own to rewrite in place.
TEST_F(NeedsUpdate, ALinkIsNeverCurrentASharedFileIsWhenItReadsRight) {
    write_file(dir / "app/real.bin", "abc");
    write_file(dir / "app/d/c.bin", "abc");
    write_file(dir / "outside.bin", "abc");
    fs::create_symlink("real.bin", dir / "app/alias.bin");
    fs::create_symlink("d/c.bin", dir / "app/chain.bin");
    fs::create_symlink("../real.bin", dir / "app/d/up.bin");
    fs::create_symlink("d", dir / "app/d_alias");
    fs::create_symlink("../outside.bin", dir / "app/out.bin");
    fs::create_hard_link(dir / "app/d/c.bin", dir / "app/twin.bin");
    fs::create_hard_link(dir / "outside.bin", dir / "app/backed_up.bin");
    const InstallRoot root = *InstallRoot::open(dir / "app");
    const std::uint64_t digest = *hash_file_blocking(dir / "app/real.bin");
    const std::uint64_t other = digest ^ 1;

    const struct {
        const char* name;
        std::uint64_t size;
        std::uint64_t hash;
        LocalState state;
    } cases[] = {
        {"real.bin", 3, digest, LocalState::Current},
        {"alias.bin", 3, digest, LocalState::NotItsOwn},
        {"chain.bin", 3, digest, LocalState::NotItsOwn},
        {"d/up.bin", 3, digest, LocalState::NotItsOwn},
        {"d_alias/c.bin", 3, digest, LocalState::NotItsOwn},
        {"out.bin", 3, digest, LocalState::NotItsOwn},
        {"twin.bin", 3, digest, LocalState::Current},
        {"d/c.bin", 3, digest, LocalState::Current},
        {"backed_up.bin", 3, digest, LocalState::Current},
        {"real.bin", 3, other, LocalState::Stale},
        {"twin.bin", 3, other, LocalState::NotItsOwn},
        {"backed_up.bin", 4, digest, LocalState::NotItsOwn},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_local_file(root, c.name, c.size, c.hash, scratch, true), c.state)
            << c.name << " against " << c.size << " bytes, " << std::hex << c.hash;
    }
    EXPECT_EQ(fs::hard_link_count(dir / "app/twin.bin"), 2u) << "a right shared file is left as it is";
    EXPECT_EQ(fs::hard_link_count(dir / "outside.bin"), 2u);
}

// A verified program that lost its run bits gets them back when asked; other
// files, and programs that fail the test, keep their modes.
TEST_F(NeedsUpdate, AVerifiedProgramGetsItsRunBits) {
    const std::string program = "#!/bin/sh\nexit 0\n";
    const std::string text = "just text";
    write_file(dir / "game.sh", program);
    write_file(dir / "other.sh", program);
    write_file(dir / "notes.txt", text);
    for (const char* name : {"game.sh", "other.sh", "notes.txt"}) fs::permissions(dir / name, fs::perms(0644));
    const auto executable = [&](const char* name) {
        return (fs::status(dir / name).permissions() & fs::perms::owner_exec) != fs::perms::none;
    };

    EXPECT_FALSE(check("game.sh", program.size(), *hash_file_blocking(dir / "game.sh"), false));
    EXPECT_FALSE(executable("game.sh")) << "only the patch run's check grants";
    EXPECT_FALSE(check("game.sh", program.size(), *hash_file_blocking(dir / "game.sh"), true));
    EXPECT_TRUE(executable("game.sh"));
    EXPECT_TRUE(check("other.sh", program.size(), 1, true));
    EXPECT_FALSE(executable("other.sh"));
    EXPECT_FALSE(check("notes.txt", text.size(), *hash_file_blocking(dir / "notes.txt"), true));
    EXPECT_FALSE(executable("notes.txt"));

    // Run bits on a shared inode would change the other name too: the program
    // gets a copy of its own bytes, with them, and stays current.
    fs::create_hard_link(dir / "other.sh", dir / "backup.sh");
    const auto entries_before = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
    EXPECT_FALSE(check("other.sh", program.size(), *hash_file_blocking(dir / "other.sh"), true));
    EXPECT_TRUE(executable("other.sh"));
    EXPECT_EQ(fs::hard_link_count(dir / "other.sh"), 1u);
    EXPECT_FALSE(executable("backup.sh"));
    EXPECT_EQ(fs::hard_link_count(dir / "backup.sh"), 1u);
    EXPECT_EQ(testing::read_file(dir / "other.sh"), program);
    EXPECT_EQ(testing::read_file(dir / "backup.sh"), program);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), entries_before)
        << "the copy left a file behind";

    // The pre-flight count asks for no run bits, and finds such a program current
    // as it is.
    fs::remove(dir / "backup.sh");
    fs::create_hard_link(dir / "game.sh", dir / "backup.sh");
    fs::permissions(dir / "game.sh", fs::perms(0644));
    EXPECT_FALSE(check("game.sh", program.size(), *hash_file_blocking(dir / "game.sh"), false));
    EXPECT_EQ(fs::hard_link_count(dir / "game.sh"), 2u);
}

TEST(CheckConcurrency, FollowsTheProcessorCount) {
    const struct {
        unsigned processors;
        std::size_t permits;
    } cases[] = {{0, 4}, {1, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {9, 4}, {10, 5}, {11, 5}, {12, 6}, {32, 6}};
    for (const auto& c : cases) EXPECT_EQ(check_concurrency_for(c.processors), c.permits) << c.processors;
}

// Counts how many workers built their scratch.
struct Scratch {
    Scratch() { built.fetch_add(1); }
    static inline std::atomic<int> built{0};
};

// Each worker holds one job at a time, so the jobs under way at once never
// exceed the workers; every index is visited once, each worker builds one scratch.
TEST(EntryWorkers, NeverMoreJobsAtOnceThanWorkers) {
    constexpr std::size_t kEntries = 1000;
    for (const std::size_t workers : {std::size_t{1}, std::size_t{2}, std::size_t{6}}) {
        Scratch::built = 0;
        std::vector<std::atomic<int>> visits(kEntries);
        std::atomic<int> under_way{0};
        std::atomic<int> most{0};
        auto visit = [&](std::size_t index, Scratch&) noexcept {
            const int now = under_way.fetch_add(1) + 1;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
            if (index % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            visits[index].fetch_add(1);
            under_way.fetch_sub(1);
        };
        runtime::block_on(for_each_on_workers<Scratch>(kEntries, workers, visit));
        for (std::size_t i = 0; i < kEntries; ++i) ASSERT_EQ(visits[i].load(), 1) << i;
        EXPECT_LE(most.load(), static_cast<int>(workers));
        EXPECT_GE(most.load(), 1);
        EXPECT_LE(Scratch::built.load(), static_cast<int>(workers));
    }
}

// The caller's own worker finishes alone when no helper gets a thread: the pool
// for blocking work is full of jobs that wait for the phase to end first.
TEST(EntryWorkers, FinishWhileThePoolIsBusy) {
    std::atomic<bool> release{false};
    std::atomic<std::size_t> waiting{0};
    std::vector<runtime::JoinHandle<void>> blockers;
    for (std::size_t i = 0; i + 1 < runtime::kBlockingThreads; ++i) {
        auto wait = [&release, &waiting] {
            waiting.fetch_add(1);
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        blockers.push_back(runtime::spawn(runtime::run_blocking(std::move(wait))));
    }
    while (waiting.load() < blockers.size()) std::this_thread::yield();  // each holds a pool thread
    std::atomic<std::size_t> visited{0};
    auto visit = [&visited](std::size_t, int&) noexcept { visited.fetch_add(1); };
    runtime::block_on(for_each_on_workers<int>(100, 6, visit));
    EXPECT_EQ(visited.load(), 100u);
    release = true;
    for (auto& blocker : blockers) runtime::block_on(blocker.join());
}

}  // namespace
}  // namespace brask::patcher
