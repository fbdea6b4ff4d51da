/*
 * Each test drives the whole log facility: it installs it into the fixture's temporary folders,
 * writes lines through the level functions or the page entry point, and compares what reached
 * standard output with the user and program files. Lines are compared after unstamped strips the
 * leading date and time, so the expectations hold at any moment. The gate is shared by the whole
 * process and starts closed, so a test that expects output must call install first.
 */
#include "log/install.hpp"
#include "log/log.hpp"
#include "log/page.hpp"

#include "log_folder.hpp"
#include "support/regex.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <sstream>
#include <thread>
#include <vector>

namespace brask::log {
namespace {

using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;
using testing_support::read_file;
using testing_support::write_file;

// A line must begin with a bracketed date and then a bracketed time, each with fixed digit counts,
// before the rest of it is compared.
const std::regex kStamp(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\])");

// The lines of a text without their time stamps.
std::vector<std::string> unstamped(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::smatch stamp;
        // match_continuous pins the stamp to the first character, so a line with its stamp later
        // on, or with none, fails. The suffix keeps the target, level and message as written.
        EXPECT_TRUE(std::regex_search(line, stamp, kStamp, std::regex_constants::match_continuous)) << line;
        lines.push_back(stamp.suffix());
    }
    return lines;
}

class LogFacility : public testing_support::LogFolder {
protected:
    // Everything the facility wrote while `body` ran: standard output, both files.
    template <class F>
    std::string run_captured(F body) {
        // Standard output is redirected from here until GetCapturedStdout, so whatever body prints
        // is returned instead of shown.
        CaptureStdout();
        body();
        return GetCapturedStdout();
    }
};

TEST_F(LogFacility, LinesBeforeInstallAreDropped) {
    const std::string out = run_captured([] { info(kShell, "too early"); });
    EXPECT_EQ(out, "");
    // The files are opened only now and come out empty, so a line written while the gate was
    // closed is not held back for later.
    ASSERT_TRUE(install(setup()));
    EXPECT_EQ(read_file(user_file()), "");
    EXPECT_EQ(read_file(program_file()), "");
}

TEST_F(LogFacility, APassingLineReachesEachDestinationOnce) {
    ASSERT_TRUE(install(setup()));
    const std::string out = run_captured([] {
        debug(kShell, "debug {}", 1);
        emit(Level::Trace, kShell, "trace");
        debug(kHttpClient, "curl debug");
        info(kHttpClient, "curl info");
        warn(kPatcher, "warn");
        error(kLauncher, "error");
    });
    // Of the six calls, the shell trace and the library debug line fall below their targets'
    // thresholds. The debug line's {} takes the argument 1.
    const std::vector<std::string> expected{
        "[app_lib][DEBUG] debug 1",
        "[curl][INFO] curl info",
        "[app_lib::patcher][WARN] warn",
        "[app_lib::launcher][ERROR] error",
    };
    EXPECT_EQ(unstamped(out), expected);
    // Each destination holds the same bytes, so a passing line is written to each exactly once.
    EXPECT_EQ(read_file(user_file()), out);
    EXPECT_EQ(read_file(program_file()), out);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\r'), 0);
}

TEST_F(LogFacility, InstallCreatesFoldersAndKeepsExistingLines) {
    write_file(program_file(), "earlier run\n");
    ASSERT_TRUE(install(setup()));
    EXPECT_TRUE(std::filesystem::exists(user_file()));
    run_captured([] { info(kShell, "next run"); });
    // The earlier lines stay at the front and the stamped new line follows them directly, so
    // install appends instead of truncating.
    EXPECT_THAT(read_file(program_file()), ::testing::StartsWith("earlier run\n["));
}

TEST_F(LogFacility, FilesAtTheLimitAtInstallAreBegunAnew) {
    // One file sits exactly at the limit and one is past it, and install empties both.
    write_file(user_file(), std::string(1'000'000, 'u'));
    write_file(program_file(), std::string(1'200'000, 'p'));
    ASSERT_TRUE(install(setup()));
    EXPECT_EQ(std::filesystem::file_size(user_file()), 0u);
    EXPECT_EQ(std::filesystem::file_size(program_file()), 0u);
}

TEST_F(LogFacility, InstallFailsWhenAFolderCannotBeCreated) {
    write_file(root / "program", "a file where the program folder should be");
    const Status installed = install(setup());
    ASSERT_FALSE(installed);
    EXPECT_THAT(installed.error(), HasSubstr("cannot create log folder"));
    // The message names the full folder that could not be made.
    EXPECT_THAT(installed.error(), HasSubstr((root / "program" / "logs").string()));
    // The gate stays closed.
    EXPECT_EQ(run_captured([] { error(kShell, "after a failed install"); }), "");
}

TEST_F(LogFacility, InstallFailsWhenAFileCannotBeOpened) {
    std::filesystem::create_directories(user_file());  // a folder in the file's place
    const Status installed = install(setup());
    ASSERT_FALSE(installed);
    EXPECT_THAT(installed.error(), HasSubstr("cannot open log file"));
}

TEST_F(LogFacility, AnUnwritableDestinationIsReportedAndTheOthersStillGetTheLine) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::filesystem::create_directories(program_file().parent_path());
    // Opening /dev/full succeeds but writing to it fails with ENOSPC, which is error 28 on Linux.
    // So install passes and only the write to the program file goes wrong.
    std::filesystem::create_symlink("/dev/full", program_file());
    ASSERT_TRUE(install(setup()));
    CaptureStderr();
    const std::string out = run_captured([] { info(kShell, "disk full"); });
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(unstamped(out), std::vector<std::string>{"[app_lib][INFO] disk full"});
    // The failed program file does not keep the line from standard output or the user file.
    EXPECT_EQ(read_file(user_file()), out);
    EXPECT_THAT(err, HasSubstr(program_file().string()));
    EXPECT_THAT(err, HasSubstr("(os error 28)"));
    EXPECT_THAT(err, HasSubstr("[app_lib][INFO] disk full"));
}

TEST_F(LogFacility, ConcurrentWritersNeverInterleaveWithinALine) {
    ASSERT_TRUE(install(setup()));
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    const std::string out = run_captured([] {
        // The jthreads join when the vector goes out of scope, so every writer has finished before
        // standard output is collected.
        std::vector<std::jthread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([t] {
                // Each message repeats its thread's letter, 1 to 300 times, varying by line. For
                // example, thread 1's first line holds 1 + 11 = 12 copies of b.
                for (int i = 0; i < kLines; ++i)
                    info(kPatcher, "{}", std::string(1 + (i * 37 + t * 11) % 300, char('a' + t)));
            });
    });
    for (const std::string& text : {out, read_file(user_file()), read_file(program_file())}) {
        const auto lines = unstamped(text);
        ASSERT_EQ(lines.size(), std::size_t{kThreads * kLines});
        std::vector<int> per_thread(kThreads);
        for (const std::string& line : lines) {
            const std::string prefix = "[app_lib::patcher][INFO] ";
            ASSERT_TRUE(line.starts_with(prefix)) << line;
            const std::string message = line.substr(prefix.size());
            ASSERT_FALSE(message.empty());
            // If a message held two different letters, two writes would have mixed within one
            // line.
            ASSERT_EQ(message.find_first_not_of(message[0]), std::string::npos) << line;
            // at() would throw on a letter outside a to h.
            ++per_thread.at(message[0] - 'a');
        }
        EXPECT_EQ(per_thread, std::vector<int>(kThreads, kLines));
    }
}

TEST_F(LogFacility, PageLinesCarryTheirLevelAndLocation) {
    ASSERT_TRUE(install(setup()));
    const std::string out = run_captured([] {
        // A location, even an empty one, follows webview after a colon, and only nullopt leaves
        // the bare target. Level 1 maps to Trace and is filtered out, while 0 and 6 map to no
        // level and are dropped.
        write_from_page(4, "slow answer", "fn@brask://localhost/assets/x.js:5:19");
        write_from_page(3, "plain", std::nullopt);
        write_from_page(5, "broken", "");
        write_from_page(2, "detail", std::nullopt);
        write_from_page(1, "trace", std::nullopt);
        write_from_page(0, "no such level", std::nullopt);
        write_from_page(6, "no such level", std::nullopt);
    });
    const std::vector<std::string> expected{
        "[webview:fn@brask://localhost/assets/x.js:5:19][WARN] slow answer",
        "[webview][INFO] plain",
        "[webview:][ERROR] broken",
        "[webview][DEBUG] detail",
    };
    EXPECT_EQ(unstamped(out), expected);
}

TEST(LogPage, LevelsMapOntoTheNativeOnes) {
    EXPECT_EQ(page_level(1), Level::Trace);
    EXPECT_EQ(page_level(2), Level::Debug);
    EXPECT_EQ(page_level(3), Level::Info);
    EXPECT_EQ(page_level(4), Level::Warn);
    EXPECT_EQ(page_level(5), Level::Error);
    EXPECT_EQ(page_level(0), std::nullopt);
    EXPECT_EQ(page_level(6), std::nullopt);
}

TEST(LogNames, FileNamesFromProductNames) {
    const struct {
        const char* product;
        const char* name;
        const char* file;
    } cases[] = {
        {"Brask", "brask", "brask.log"},
        {"Brask Launcher Beta", "brask_launcher_beta", "brask_launcher_beta.log"},
        {"ÉTÉ Ωmega", "été_ωmega", "été_ωmega.log"},
        {"Brask 2.0", "brask_2.0", "brask_2.log"},
        {"Tab\tStays", "tab\tstays", "tab\tstays.log"},
    };
    for (const auto& c : cases) {
        // Names are lowercased, including the accented and Greek letters, and spaces become
        // underscores while the tab is kept.
        EXPECT_EQ(log_file_name(c.product), c.name);
        // The extension is replaced, not appended, so brask_2.0 counts .0 as its extension and
        // becomes brask_2.log.
        EXPECT_EQ(with_log_extension(log_file_name(c.product)).string(), c.file);
    }
    EXPECT_EQ(with_log_extension("Brask").string(), "Brask.log");
    EXPECT_EQ(with_log_extension("app.txt").string(), "app.log");
}

TEST(LogNames, StandardSetupUsesTheUserDataFolderAndTheProgramFolder) {
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::string saved = previous ? previous : "";
    setenv("XDG_DATA_HOME", "/data/home", 1);
    const auto setup = standard_log_setup(".", "com.brask.launcher", "Brask", "Brask Game");
    // The variable is put back before any assertion, so a failure cannot leave it changed for
    // later tests.
    if (previous) setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(setup);
    // The user folder is the data home, then the identifier, then logs. The program folder is the
    // given base plus logs, and only the program name passes through log_file_name.
    EXPECT_EQ(setup->user_folder, "/data/home/com.brask.launcher/logs");
    EXPECT_EQ(setup->user_name, "Brask");
    EXPECT_EQ(setup->program_folder, "./logs");
    EXPECT_EQ(setup->program_name, "brask_game");
}

}  // namespace
}  // namespace brask::log
