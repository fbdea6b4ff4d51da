/*
 * Tests the settings file that stores one boolean, close_to_tray. Each test points XDG_CONFIG_HOME
 * at a fresh temporary folder and drives load_close_to_tray and save_close_to_tray against files
 * the test writes itself. Parameterized suites cover three areas: inputs that cannot be read (a
 * FIFO with no writer, a large sparse file), saves that fail inside forked children, and a table
 * of file contents with the expected value. Loads run on a helper thread with a deadline, so an
 * open that blocks fails the test instead of hanging it. Peak resident memory is compared before
 * and after a load to show the file was not read whole.
 */
#include "app/settings_file.hpp"

#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brask {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Points the user's config folder at a fresh temporary folder for one test.
class SettingsFile : public ::testing::Test {
protected:
    // Overwrites the variable (third argument 1) and never restores it; each test's SetUp sets it
    // again before any load or save.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1); }

    fs::path file() const { return home_ / "com.brask.launcher/settings.json"; }

    // Initialized when the fixture is constructed, which happens before SetUp reads its path.
    testing::TempDir home_{"brask-settings"};
};

TEST_F(SettingsFile, LivesUnderTheIdentifierInTheConfigFolder) {
    EXPECT_EQ(settings_path(), file());
}

// With no file yet, a load gives false without creating anything; the first save creates the
// folder and the file.
TEST_F(SettingsFile, AMissingFileMeansFalseAndTheFirstSaveCreatesIt) {
    EXPECT_FALSE(load_close_to_tray());
    save_close_to_tray(true);
    EXPECT_EQ(testing::read_file(file()), "{\n  \"close_to_tray\": true\n}");
    // Saves are pretty-printed with a two-space indent and no trailing newline: 27 bytes for true,
    // and 28 for false because of its extra letter.
    EXPECT_EQ(fs::file_size(file()), 27u);
    EXPECT_TRUE(load_close_to_tray());

    save_close_to_tray(false);
    EXPECT_EQ(testing::read_file(file()), "{\n  \"close_to_tray\": false\n}");
    EXPECT_EQ(fs::file_size(file()), 28u);
    EXPECT_FALSE(load_close_to_tray());
}

TEST_F(SettingsFile, ASaveReplacesACompactFile) {
    // The old file is longer than the new content, so any bytes left over from an in-place write
    // that did not truncate would show in the comparison.
    testing::write_file(file(), R"({"close_to_tray":true, "padding": "a much longer text than the new file"})");
    EXPECT_TRUE(load_close_to_tray());
    save_close_to_tray(true);
    EXPECT_EQ(testing::read_file(file()), "{\n  \"close_to_tray\": true\n}");
}

TEST_F(SettingsFile, AnUnwritableFolderIsIgnored) {
    // A regular file takes the folder's name, so the save cannot create the folder; the save must
    // not throw, and a later load still gives false.
    testing::write_file(home_ / "com.brask.launcher", "a file where the folder should be");
    save_close_to_tray(true);
    EXPECT_FALSE(load_close_to_tray());
}

TEST_F(SettingsFile, AFileThatCannotBeReadMeansFalse) {
    // A folder sits at the file's path, so both reading and replacing the file fail, and the load
    // stays false.
    fs::create_directories(file());  // a folder where the file should be
    EXPECT_FALSE(load_close_to_tray());
    save_close_to_tray(true);
    EXPECT_FALSE(load_close_to_tray());
}

TEST_F(SettingsFile, IsReadUpToItsSizeLimitAndNoFurther) {
    const std::string record = R"({"close_to_tray": true})";
    // Exactly kSettingsFileLimit bytes: the record followed by spaces, which JSON accepts as
    // trailing whitespace. One more byte must make the load give false.
    testing::write_file(file(), record + std::string(kSettingsFileLimit - record.size(), ' '));
    EXPECT_TRUE(load_close_to_tray()) << "a file of exactly the limit";
    testing::write_file(file(), record + std::string(kSettingsFileLimit - record.size() + 1, ' '));
    EXPECT_FALSE(load_close_to_tray()) << "a file one byte over the limit";
}

// Symbolic links are followed both for the config folder and for the file itself.
TEST_F(SettingsFile, IsReadThroughALinkedFolderOrALinkedFile) {
    const std::string record = R"({"close_to_tray": true})";
    testing::write_file(home_ / "elsewhere/settings.json", record);
    fs::create_directory_symlink(home_ / "elsewhere", home_ / "com.brask.launcher");
    EXPECT_TRUE(load_close_to_tray()) << "the config folder is a link";

    fs::remove(home_ / "com.brask.launcher");
    fs::create_directories(file().parent_path());
    fs::create_symlink(home_ / "elsewhere/settings.json", file());
    EXPECT_TRUE(load_close_to_tray()) << "the settings file is a link";
}

// The peak of this process's resident memory so far, in KiB.
long peak_memory_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB and never decreases, so the difference between two readings
    // measures only new peak use.
    return usage.ru_maxrss;
}

// The stored choice, loaded on a thread of its own; nothing when the load still
// runs after `limit`. A load stuck opening a FIFO is then let go by opening the
// FIFO for writing, so that the test fails rather than hangs.
std::optional<bool> load_within(std::chrono::seconds limit, const fs::path& file) {
    std::packaged_task<bool()> load(load_close_to_tray);
    std::future<bool> choice = load.get_future();
    std::thread loader(std::move(load));
    // Waits at most `limit`; a load that is still running counts as not in time.
    const bool in_time = choice.wait_for(limit) == std::future_status::ready;
    if (!in_time) {
        // O_NONBLOCK lets this open return at once. When a reader is blocked opening the FIFO,
        // this open completes the reader's open, and closing it gives the reader end-of-file.
        const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    // Joined even after a timeout, because destroying a joinable std::thread calls std::terminate.
    loader.join();
    if (!in_time) return std::nullopt;
    return choice.get();
}

struct Unreadable {
    std::string name;
    void (*make)(const fs::path& file);
};

// gtest uses PrintTo to show the parameter in test output and failure messages.
void PrintTo(const Unreadable& u, std::ostream* os) { *os << u.name; }

class UnreadableFiles : public SettingsFile, public ::testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadableFiles, MeanFalseAtOnceWithoutBeingReadWhole) {
    fs::create_directories(file().parent_path());
    // make runs after the fixture's SetUp, so the file is created in this test's own config
    // folder.
    GetParam().make(file());
    const long peak_before = peak_memory_kib();
    EXPECT_EQ(load_within(10s, file()), std::optional<bool>(false));
    // Fails if the load raised the memory peak by 64 MiB or more, far less than the 3 GiB that
    // reading the sparse file whole would take.
    EXPECT_LT(peak_memory_kib() - peak_before, 64 * 1024) << "KiB more at the peak of memory";
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableFiles,
    ::testing::Values(Unreadable{"FifoWithoutWriter",
                                 [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
                      Unreadable{"SparseFileOf3GiB",
                                 [](const fs::path& file) {
                                     const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                                     ASSERT_GE(fd, 0);
                                     // 3 << 30 bytes is 3 GiB. ftruncate extends the file without
                                     // writing data, so its size is large while it uses little
                                     // disk.
                                     EXPECT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
                                     ::close(fd);
                                 }}),
    [](const ::testing::TestParamInfo<Unreadable>& info) { return info.param.name; });

// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Sorted, so comparisons do not depend on directory iteration order.
    std::ranges::sort(names);
    return names;
}

const std::string kOldSettings = R"({"close_to_tray": false, "note": "the file before the save"})";

TEST_F(SettingsFile, ASaveReplacesTheFileWholeAndLeavesNothingElseBehind) {
    testing::write_file(file(), kOldSettings);
    const fs::path old_file = home_ / "old-settings.json";
    // The hard link shares the settings file's inode. It keeps the old text only if the save puts
    // a new file in place of the old directory entry instead of writing over the old one.
    fs::create_hard_link(file(), old_file);

    // The umask is set only around the save and restored at once. Under mask 027, a file created
    // with mode 0666 comes out 0640, the mode checked below.
    const mode_t previous_mask = ::umask(027);
    save_close_to_tray(true);
    ::umask(previous_mask);

    EXPECT_EQ(testing::read_file(file()), "{\n  \"close_to_tray\": true\n}");
    EXPECT_EQ(testing::read_file(old_file), kOldSettings) << "the old file was written over in place";
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "made like any new file, under the process's umask";
    // Only settings.json remains: no temporary file is left, and the hard link sits one level up
    // in home_.
    EXPECT_EQ(names_in(file().parent_path()), std::vector<std::string>{"settings.json"});
}

struct WriteFailure {
    std::string name;
    // Runs in the child process that saves, before the save.
    void (*arrange)(const fs::path& folder);
    // Marks cases that root's privileges defeat, so those cases are skipped when the test runs as
    // root.
    bool root_writes_anyway;
};

void PrintTo(const WriteFailure& f, std::ostream* os) { *os << f.name; }

// Saves `choice` in a child process prepared by `arrange`, so that what it
// changes in the process stays there; true when the child ended normally.
bool save_in_child(bool choice, void (*arrange)(const fs::path&), const fs::path& folder) {
    // Forking keeps the resource limit, signal setting or permission change inside the child. The
    // child ends with _exit, so no atexit handlers or stdio flushes of the test process run twice.
    const pid_t child = ::fork();
    if (child == 0) {
        arrange(folder);
        save_close_to_tray(choice);
        ::_exit(0);
    }
    int status = 0;
    // A failed fork or wait counts as false, and so does a child ended by a signal such as
    // SIGXFSZ.
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class WriteFailures : public SettingsFile, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(WriteFailures, LeaveTheOldFileWholeAndNoTemporaryFile) {
    // Root ignores the folder's permission bits, so the read-only case would not make the save
    // fail.
    if (GetParam().root_writes_anyway && ::geteuid() == 0) GTEST_SKIP() << "root writes anyway";
    testing::write_file(file(), kOldSettings);
    const fs::path folder = file().parent_path();
    // The save must still end normally in the child even though it cannot write.
    EXPECT_TRUE(save_in_child(true, GetParam().arrange, folder));
    // Gives the owner full access again, so the reads below and the temporary folder's cleanup
    // work after the read-only case.
    fs::permissions(folder, fs::perms::owner_all);

    EXPECT_EQ(testing::read_file(file()), kOldSettings);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"settings.json"});
}

INSTANTIATE_TEST_SUITE_P(
    Saves, WriteFailures,
    ::testing::Values(WriteFailure{"WriteCutShortByTheFileSizeLimit",
                                   [](const fs::path&) {
                                       // Files can grow to 8 bytes at most, below the 27 a save
                                       // writes, so the write comes up short.
                                       const rlimit eight_bytes{8, 8};
                                       ::setrlimit(RLIMIT_FSIZE, &eight_bytes);
                                       // With SIGXFSZ ignored, going past the limit makes the
                                       // write fail with EFBIG instead of killing the child.
                                       std::signal(SIGXFSZ, SIG_IGN);
                                   },
                                   false},
                      WriteFailure{"ReadOnlyFolder",
                                   [](const fs::path& folder) {
                                       // No write bit on the folder, so nothing can be created,
                                       // renamed or removed in it.
                                       fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
                                   },
                                   true}),
    [](const ::testing::TestParamInfo<WriteFailure>& info) { return info.param.name; });

struct Content {
    std::string text;
    // The value the load must return for `text`.
    bool close_to_tray;
};

// Names each case by its input, in ASCII, in test lists and failure messages.
void PrintTo(const Content& c, std::ostream* os) {
    *os << nlohmann::json(c.text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

class Contents : public SettingsFile, public ::testing::WithParamInterface<Content> {};

TEST_P(Contents, ReadAsTheStoredChoiceOrFalse) {
    testing::write_file(file(), GetParam().text);
    EXPECT_EQ(load_close_to_tray(), GetParam().close_to_tray) << GetParam().text;
}

// Extra whitespace, CRLF and unrelated nested keys are accepted. A missing key, a duplicated key
// or a value that is not a boolean gives false. A one-element array holding true counts as true;
// other arrays and a bare true do not. Empty text, a leading byte order mark, trailing text and a
// NUL after the object all give false. An invalid UTF-8 byte in a string gives false, while an
// escaped lone surrogate is accepted.
INSTANTIATE_TEST_SUITE_P(
    Files, Contents,
    ::testing::Values(Content{R"({"close_to_tray":true})", true},
                      Content{"{\r\n\t\"close_to_tray\" : true }\r\n", true},
                      Content{R"({"other": [{"a": [1, {"b": null}]}], "close_to_tray": true})", true},
                      Content{R"({"other": 1})", false},
                      Content{R"({"close_to_tray": true, "close_to_tray": true})", false},
                      Content{R"({"close_to_tray": "true"})", false},
                      Content{R"({"close_to_tray": null})", false},
                      Content{R"({"close_to_tray": 1})", false},
                      Content{"[true]", true},
                      Content{"[]", false},
                      Content{"[true, false]", false},
                      Content{"true", false},
                      Content{"", false},
                      Content{"\xEF\xBB\xBF{\"close_to_tray\": true}", false},
                      Content{"{\"close_to_tray\": true} x", false},
                      Content{std::string("{\"close_to_tray\":true}\0", 23), false},
                      Content{std::string("{\"close_to_tray\":true}\0 trailing garbage", 40), false},
                      Content{"{\"close_to_tray\": true, \"n\": \"\xFF\"}", false},
                      Content{"{\"n\": [\"\\ud800\"], \"close_to_tray\": true}", true}));

}  // namespace
}  // namespace brask
