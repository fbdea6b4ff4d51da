// The self-update against an update server over TLS that sends what it likes: a
// feed or an installer without end, redirects away from https. What it sends never
// exhausts memory, https is kept, the installer stays private until verified, and
// what a killed download left is cleared.
#include "self_update/self_update.hpp"
#include "self_update/check.hpp"
#include "self_update/download.hpp"
#include "self_update/minisign.hpp"
#include "self_update/update_folder.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "launcher/log_capture.hpp"
#include "self_update/little_memory.hpp"
#include "self_update/signing.hpp"
#include "support/in_child.hpp"
#include "support/temp_dir.hpp"
#include "support/test_http_server.hpp"
#include "support/wait.hpp"

namespace brask::self_update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

// The feed's bound, as its error names it.
constexpr std::uint64_t kFeedBound = 2 * 1024 * 1024;
const std::string kFeedTooLarge = "error reading response body: larger than the limit of 2097152 bytes";

const std::string kFeedPath = "/update/linux-" + std::string(kBuildArch) + ".json";
const std::string kPlatformKey = "linux-" + std::string(kBuildArch);

std::string feed_json(std::string_view version, std::string_view installer_url, std::string_view signature,
                      std::string_view more = "") {
    return fmt::format(R"({{"version":"{}","platforms":{{"{}":{{"url":"{}","signature":"{}"}}}}{}}})", version,
                       kPlatformKey, installer_url, signature, more);
}

// `json` with blanks after it up to `size` bytes.
std::string padded(std::string json, std::uint64_t size) { return json + std::string(size - json.size(), ' '); }

// One release key, one test authority and one installer (/bin/true, which ends at
// once) for the whole suite; a TLS update server and a plain one for each test.
class UpdateServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testing::TempDir("brask-update-server");
        certificates = testing::make_test_certificates(dir->path());
        release = testing::make_signing_key(dir->path(), "release");
        installer = testing::file_text("/bin/true");
        testing::write_file(dir->path() / "installer", installer);
        signature = testing::sign_file(release, dir->path() / "installer");
    }
    static void TearDownTestSuite() { delete dir; }

    static inline testing::TempDir* dir = nullptr;
    static inline testing::TestCertificates certificates;
    static inline testing::SigningKey release;
    static inline std::string installer, signature;

    testing::TestHttpServer secure{certificates.server};
    testing::TestHttpServer plain;
    testing::TempDir installers{"brask-installers"};
    std::vector<std::string> calls;  // the hooks, in order
    std::vector<std::string> events;
    std::function<void()> on_event;  // looks at the world at each progress event

    UpdaterSetup setup() {
        UpdaterSetup setup;
        setup.product_name = "Brask";
        setup.current_version = *config::parse_semantic_version("0.2.25");
        setup.pubkey = release.public_base64;
        setup.extra_ca_file = certificates.ca_file;
        setup.temp_root = installers.path();
        setup.before_exit = [this] { calls.push_back("before_exit"); };
        setup.exit = [this](int code) { calls.push_back("exit " + std::to_string(code)); };
        return setup;
    }

    // The command against the TLS server's feed; the answer as text.
    std::string run() { return run(setup()); }
    std::string run(const UpdaterSetup& with) {
        auto emit = [this](std::string_view, std::string_view payload) {
            events.emplace_back(payload);
            if (on_event) on_event();
        };
        auto answer = run_update_check(with, secure.url("/update/{{target}}-{{arch}}.json"), "live", emit);
        return answer ? answer->dump() : answer.error();
    }

    void clear_installers() {
        for (const auto& earlier : fs::directory_iterator(installers.path())) fs::remove_all(earlier);
    }
};

// The feed is read up to its bound, whether its length is announced or not, and
// the server gets to send little more than that; a feed at the bound is read.
TEST_F(UpdateServer, AFeedBeyondItsBoundFailsTheCheckAndIsNotReadOn) {
    const std::string valid = feed_json("0.3.0", "https://h/i.AppImage", "c2ln");
    struct Case {
        std::string name;
        testing::Behaviour behaviour;
        bool read;
    };
    const Case cases[] = {
        {"at the bound", {.body = padded(valid, kFeedBound)}, true},
        {"beyond, announced", {.body = padded(valid, kFeedBound + 1)}, false},
        {"beyond, unannounced", {.body = padded(valid, kFeedBound + 1), .send_content_length = false}, false},
        {"without end",
         {.body = R"({"version":"0.3.0","notes":")",
          .send_content_length = false,
          .repeat = testing::Repeat{"a", std::uint64_t{256} << 20}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/" + std::to_string(&c - cases) + kFeedPath;
        secure.set(path, c.behaviour);
        testing::LogCapture log;
        auto answer = check_for_update(setup(), secure.url(path));
        if (c.read) {
            ASSERT_TRUE(answer) << answer.error();
            ASSERT_TRUE(*answer);
            EXPECT_EQ((*answer)->version, "0.3.0");
            continue;
        }
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), kFeedTooLarge);
        EXPECT_THAT(log.text(), ::testing::HasSubstr("[app_lib::updater][ERROR] failed to check for updates: " +
                                                     kFeedTooLarge + "\n"));
        ASSERT_TRUE(testing::wait_until([&] { return secure.answers_finished(path) == 1; }, 60s));
        EXPECT_LT(secure.body_bytes_sent(path), kFeedBound + testing::loopback_buffering() + (1 << 20));
    }
}

// The debug lines show the feed as read, which can be longer than its text (1e9
// is written out in full); they are cut far below the feed's bound, so that they
// never crowd the rest out of a log file (1,000,000 bytes).
TEST_F(UpdateServer, DebugLinesAboutTheFeedStayWithinItsBound) {
    // Four thousand of them written out in full fill more than 64 KiB; a feed of
    // numbers up to its bound would cost more to parse than it may.
    std::string numbers = R"(,"x":[1e14)";
    while (numbers.size() < 4000 * 5) numbers += ",1e14";
    numbers += "]";
    secure.serve(kFeedPath, feed_json("0.3.0", "https://h/i.AppImage", "c2ln", numbers));

    testing::LogCapture log;
    auto answer = check_for_update(setup(), secure.url(kFeedPath));
    ASSERT_TRUE(answer && *answer);

    std::istringstream lines(log.text());
    std::size_t longest = 0;
    bool rendered = false;
    for (std::string line; std::getline(lines, line);) {
        longest = std::max(longest, line.size());
        rendered = rendered || line.find("update response: {") != std::string::npos;
    }
    EXPECT_TRUE(rendered);
    // 64 KiB, and the line's time stamp, target and level before it.
    EXPECT_LE(longest, 64 * 1024 + 100);
}

// A request of the updater that starts on https never follows a redirect to plain
// http, neither for the feed nor for the installer; redirects within https are
// followed. A refusal reads nothing from the plain server, starts nothing and
// leaves nothing behind.
TEST_F(UpdateServer, RedirectsKeepHttps) {
    plain.serve(kFeedPath, feed_json("0.3.0", plain.url("/i.AppImage"), signature));
    plain.serve("/i.AppImage", installer);
    secure.serve("/moved" + kFeedPath, feed_json("0.2.26", secure.url("/i.AppImage"), signature));
    secure.serve("/i.AppImage", installer);
    const auto redirect = [](std::string to) {
        return testing::Behaviour{.body = "", .status = 302, .headers = {{"Location", std::move(to)}}};
    };
    const auto refused = [](const std::string& from, const std::string& to) {
        return "error sending request for url (" + from + ") → refused to follow a redirect away from https to " + to;
    };
    struct Case {
        std::string name;
        testing::Behaviour feed;
        std::string answer;
    };
    const Case cases[] = {
        {"feed to http", redirect(plain.url(kFeedPath)), refused(secure.url(kFeedPath), plain.url(kFeedPath))},
        {"feed to https", redirect("/moved" + kFeedPath), R"("0.2.26")"},
        {"installer to http",
         {.body = feed_json("0.2.26", secure.url("/to-plain/i.AppImage"), signature)},
         refused(secure.url("/to-plain/i.AppImage"), plain.url("/i.AppImage"))},
        {"installer to https", {.body = feed_json("0.2.26", secure.url("/to-secure/i.AppImage"), signature)},
         R"("0.2.26")"},
    };
    secure.set("/to-plain/i.AppImage", redirect(plain.url("/i.AppImage")));
    secure.set("/to-secure/i.AppImage", redirect("/i.AppImage"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        plain.clear_records();
        clear_installers();
        secure.set(kFeedPath, c.feed);
        EXPECT_EQ(run(), c.answer);
        EXPECT_TRUE(plain.requests().empty());
        if (c.answer.starts_with('"')) {
            EXPECT_THAT(calls, ElementsAre("before_exit", "exit 0"));
        } else {
            EXPECT_TRUE(calls.empty());
            EXPECT_TRUE(fs::is_empty(installers.path()));
        }
    }
}

// While the installer arrives it lies in a folder of the update's own that only
// this user may enter, in a file that only this user may read.
TEST_F(UpdateServer, TheInstallerArrivesInAFolderNobodyElseMayRead) {
    secure.set("/i.AppImage", {.body = installer, .chunk_delay = 20ms, .chunk_size = 4096});
    secure.serve(kFeedPath, feed_json("0.2.26", secure.url("/i.AppImage"), signature));
    std::vector<std::string> seen;
    on_event = [&] {
        if (events.back() == R"({"done":true})") return;
        std::vector<fs::path> folders(fs::directory_iterator(installers.path()), {});
        if (folders.size() != 1) return seen.push_back(std::to_string(folders.size()) + " folders");
        struct stat folder{};
        ::stat(folders[0].c_str(), &folder);
        std::string modes = fmt::format("{:o}", folder.st_mode & 07777);
        for (const auto& file : fs::directory_iterator(folders[0])) {
            struct stat info{};
            ::stat(file.path().c_str(), &info);
            modes += fmt::format(" {:o}", info.st_mode & 07777);
        }
        seen.push_back(modes);
    };
    EXPECT_EQ(run(), R"("0.2.26")");
    ASSERT_GE(seen.size(), 2u);
    for (const std::string& modes : seen) EXPECT_EQ(modes, "700 600");
}

// However long the installer, the memory of the download and its check stays
// flat: half a gibibyte arrives, is checked and started in a process that has a
// quarter of that to spare.
TEST_F(UpdateServer, MemoryStaysFlatWhateverTheInstallerSize) {
    constexpr std::uint64_t kPadding = std::uint64_t{512} << 20;
    const std::string page(4096, '\0');
    // The same bytes on disk for signing: the program, then a hole of zeros.
    const fs::path big = installers.path() / "big.AppImage";
    testing::write_file(big, installer);
    fs::resize_file(big, installer.size() + kPadding);
    const std::string big_signature = testing::sign_file(release, big);
    fs::remove(big);
    fs::remove(big.string() + ".minisig");

    secure.set("/big.AppImage", {.body = installer, .repeat = testing::Repeat{page, kPadding / page.size()}});
    secure.serve(kFeedPath, feed_json("0.2.26", secure.url("/big.AppImage"), big_signature));
    EXPECT_EQ(testing::with_little_memory(std::uint64_t{256} << 20, [&] { return run(); }), R"("0.2.26")");
}

// The signature is read, and its key named, before the installer is asked for: one
// that cannot be read, or that another key made, fails the update and nothing is
// downloaded, however large the installer.
TEST_F(UpdateServer, ASignatureThatCannotBeTrustedStopsTheUpdateBeforeTheDownload) {
    const testing::SigningKey stranger = testing::make_signing_key(dir->path(), "stranger");
    struct Case {
        std::string name;
        std::string signature;
        std::string answer;
    };
    const Case cases[] = {
        // Valid base64 of a mebibyte of zeros: no minisign text.
        {"no minisign text", std::string(std::size_t{1} << 20, 'A'), std::string(kInvalidEncoding)},
        {"not base64", "not base64!", "the update's signature is not base64 text (invalid at byte 3)"},
        {"another key", testing::sign_file(stranger, dir->path() / "installer"), std::string(kOtherKey)},
    };
    secure.set("/i.AppImage", {.body = installer, .repeat = testing::Repeat{std::string(4096, '\0'), 1 << 16}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        secure.clear_records();
        secure.serve(kFeedPath, feed_json("0.2.26", secure.url("/i.AppImage"), c.signature));
        EXPECT_EQ(run(), c.answer);
        EXPECT_EQ(secure.request_count(kFeedPath), 1u);
        EXPECT_EQ(secure.request_count("/i.AppImage"), 0u);
        EXPECT_TRUE(events.empty());
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(fs::is_empty(installers.path()));
    }
}

// The installer is read up to its bound, announced or not; one byte more ends the
// download with the bound's error, the server gets to send little more than that,
// and the update's folder goes.
TEST_F(UpdateServer, AnInstallerBeyondItsBoundEndsTheDownload) {
    const std::uint64_t size = installer.size();
    struct Case {
        std::string name;
        testing::Behaviour behaviour;
        std::uint64_t bound;
        bool read;
    };
    const Case cases[] = {
        {"at the bound", {.body = installer}, size, true},
        {"beyond, announced", {.body = installer}, size - 1, false},
        {"beyond, unannounced", {.body = installer, .send_content_length = false}, size - 1, false},
        {"without end",
         {.body = installer,
          .send_content_length = false,
          .repeat = testing::Repeat{std::string(4096, 'x'), std::uint64_t{1} << 16}},
         size + (1 << 20),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/" + std::to_string(&c - cases) + "/i.AppImage";
        secure.set(path, c.behaviour);
        secure.serve(kFeedPath, feed_json("0.2.26", secure.url(path), signature));
        events.clear();
        calls.clear();
        clear_installers();
        UpdaterSetup bounded = setup();
        bounded.max_installer_size = c.bound;
        const std::string answer = run(bounded);
        if (c.read) {
            EXPECT_EQ(answer, R"("0.2.26")");
            continue;
        }
        EXPECT_EQ(answer, http::body_too_large(c.bound).text);
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(fs::is_empty(installers.path()));
        EXPECT_TRUE(events.empty() || events.back() != R"({"done":true})");
        ASSERT_TRUE(testing::wait_until([&] { return secure.answers_finished(path) == 1; }, 60s));
        EXPECT_LT(secure.body_bytes_sent(path), c.bound + testing::loopback_buffering() + (1 << 20));
    }
}

// A program killed during the download leaves the download's folder; the next
// check removes it. What else lies there stays whole: the folder of an installer
// that was started or was being unpacked, one of a download under way, one of
// another mode, of another user or of another name, and a link to a folder a
// killed download left.
TEST_F(UpdateServer, TheNextCheckRemovesWhatAKilledDownloadLeft) {
    secure.serve("/i.AppImage", installer);
    secure.serve(kFeedPath, feed_json("0.2.26", secure.url("/i.AppImage"), signature));
    ASSERT_EQ(run(), R"("0.2.26")");
    const std::vector<fs::path> started(fs::directory_iterator(installers.path()), {});
    ASSERT_EQ(started.size(), 1u);

    // Killed at the first piece of the installer.
    secure.set("/i.AppImage", {.body = installer, .chunk_delay = 20ms, .chunk_size = 4096});
    EXPECT_EQ(testing::in_child([&] {
                  on_event = [] { ::raise(SIGKILL); };
                  return run();
              }),
              "");
    std::vector<fs::path> killed;
    for (const auto& entry : fs::directory_iterator(installers.path()))
        if (entry.path() != started[0]) killed.push_back(entry.path());
    ASSERT_EQ(killed.size(), 1u);
    ASSERT_TRUE(fs::is_regular_file(killed[0] / "download"));

    // Folders the real code made, left as a killed download leaves them, then changed.
    testing::TempDir elsewhere;
    const auto left_folder = [](const fs::path& root, std::string_view product, mode_t mode) {
        auto folder = UpdateFolder::create(root, product, "0.2.26");
        EXPECT_TRUE(folder) << folder.error();
        testing::write_file(folder->download_file(), "part of an installer");
        const fs::path path = folder->path();
        folder->keep();
        ::chmod(path.c_str(), mode);
        return path;
    };
    std::vector<fs::path> staying = {
        started[0],
        left_folder(installers.path(), "Brask", 0755),
        left_folder(installers.path(), "Other", 0700),
        installers / "Brask-0.2.26-Linked",
    };
    fs::create_directory_symlink(left_folder(elsewhere.path(), "Brask", 0700), staying.back());
    // Killed while the installer was taken out of the download.
    staying.push_back(left_folder(installers.path(), "Brask", 0700));
    testing::write_file(staying.back() / "Brask-0.2.26.AppImage", "part of a program");
    const fs::path unpacking = staying.back();
    if (::geteuid() == 0) {
        staying.push_back(left_folder(installers.path(), "Brask", 0700));
        ASSERT_EQ(::chown(staying.back().c_str(), 65534, 65534), 0);
    }
    auto under_way = UpdateFolder::create(installers.path(), "Brask", "0.2.26");
    ASSERT_TRUE(under_way);
    testing::write_file(under_way->download_file(), "part of an installer");
    staying.push_back(under_way->path());

    secure.serve(kFeedPath, feed_json("0.2.25", secure.url("/i.AppImage"), signature));
    testing::LogCapture log;
    EXPECT_EQ(run(), "null");
    EXPECT_FALSE(fs::exists(killed[0]));
    EXPECT_THAT(log.text(), ::testing::HasSubstr("removed " + killed[0].string()));
    std::vector<fs::path> left(fs::directory_iterator(installers.path()), {});
    EXPECT_THAT(left, ::testing::UnorderedElementsAreArray(staying));
    EXPECT_TRUE(fs::exists(fs::read_symlink(installers / "Brask-0.2.26-Linked") / "download"));
    EXPECT_TRUE(fs::exists(unpacking / "download"));
}

}  // namespace
}  // namespace brask::self_update
