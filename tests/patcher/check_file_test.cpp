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

#include "support/pseudo_random.hpp"
#include "patcher/check_file.hpp"
#include "patcher/hash_file.hpp"
#include "runtime/task.hpp"
#include "support/temp_dir.hpp"

namespace brask::patcher {
namespace {

using brask::testing::TempDir;
using brask::testing::write_file;
namespace fs = std::filesystem;

constexpr std::uint64_t kEmptyDigest = 0x2d06800538d394c2ull;

bool check(const fs::path& file, std::uint64_t size, std::uint64_t hash) {
    return runtime::block_on(needs_update(file, size, hash));
}

TEST(NeedsUpdate, ExistenceLengthAndDigest) {
    TempDir dir;
    const std::string content = testing::pseudo_random_bytes(100000);
    write_file(dir / "good.bin", content);
    const std::uint64_t digest = *hash_file_blocking(dir / "good.bin");
    write_file(dir / "empty.bin", "");

    EXPECT_FALSE(check(dir / "good.bin", content.size(), digest));
    EXPECT_TRUE(check(dir / "good.bin", content.size(), digest ^ 1)) << "same length, other content";
    EXPECT_TRUE(check(dir / "good.bin", content.size() + 1, digest)) << "other length";
    EXPECT_TRUE(check(dir / "missing.bin", 0, kEmptyDigest));
    EXPECT_TRUE(check(dir / "no/such/folder/file.bin", 0, kEmptyDigest));
    EXPECT_FALSE(check(dir / "empty.bin", 0, kEmptyDigest));
}

// A socket has a length (0) but can be opened by nobody, root included.
TEST(NeedsUpdate, FileThatCannotBeOpenedNeedsUpdate) {
    TempDir dir;
    const fs::path socket_path = dir / "socket";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(hash_file_blocking(socket_path));
    EXPECT_TRUE(check(socket_path, 0, kEmptyDigest));
    ::close(fd);
}

TEST(CheckConcurrency, FollowsTheProcessorCount) {
    const struct {
        unsigned processors;
        std::size_t permits;
    } cases[] = {{0, 4}, {1, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {9, 4}, {10, 5}, {11, 5}, {12, 6}, {32, 6}};
    for (const auto& c : cases) EXPECT_EQ(check_concurrency_for(c.processors), c.permits) << c.processors;
}

// Every file is a named pipe, so a test that opens one stays inside until this
// side opens the pipe for writing and closes it again; how many pipes have a
// reader at once is how many tests run at once.
TEST(CheckTask, NeverMoreTestsAtOnceThanPermits) {
    TempDir dir;
    constexpr std::size_t kFiles = 1000;
    constexpr std::size_t kPermits = 2;
    std::vector<fs::path> pipes;
    for (std::size_t i = 0; i < kFiles; ++i) {
        pipes.push_back(dir / ("pipe" + std::to_string(i)));
        ASSERT_EQ(::mkfifo(pipes.back().c_str(), 0600), 0);
    }
    auto permits = std::make_shared<runtime::Semaphore>(kPermits);
    auto checked = std::make_shared<std::atomic<std::uint32_t>>(0);
    std::vector<runtime::JoinHandle<bool>> tasks;
    for (const auto& pipe : pipes) tasks.push_back(runtime::spawn(check_task(pipe, 0, kEmptyDigest, permits, checked)));

    std::vector<bool> released(kFiles, false);
    std::size_t released_count = 0;
    std::size_t most_at_once = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (released_count < kFiles && std::chrono::steady_clock::now() < deadline) {
        std::vector<std::pair<std::size_t, int>> held;
        // Two looks, a moment apart: a third reader would show up in the second.
        for (int look = 0; look < 2; ++look) {
            for (std::size_t i = 0; i < kFiles; ++i) {
                if (released[i]) continue;
                const int fd = ::open(pipes[i].c_str(), O_WRONLY | O_NONBLOCK);
                if (fd < 0) continue;  // no reader yet
                held.emplace_back(i, fd);
                released[i] = true;
            }
            if (look == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        most_at_once = std::max(most_at_once, held.size());
        for (auto [i, fd] : held) ::close(fd);
        released_count += held.size();
    }
    std::size_t answered = 0;
    for (auto& task : tasks) {
        auto stale = runtime::block_on(task.join());
        ASSERT_TRUE(stale);
        EXPECT_FALSE(*stale) << "an empty pipe reads as empty content";
        ++answered;
    }
    EXPECT_EQ(answered, kFiles);
    EXPECT_EQ(released_count, kFiles);
    EXPECT_EQ(checked->load(), kFiles);
    EXPECT_LE(most_at_once, kPermits);
    EXPECT_GE(most_at_once, 1u);
}

}  // namespace
}  // namespace brask::patcher
