// What a page cannot do: hold up the event loop with a notification, or take its
// view away from the page set. Outside addresses go to the desktop's default
// program, here a recorder that this test installs in the private user folders.
#include "notification_service.hpp"
#include "shell_e2e.hpp"
#include "support/test_http_server.hpp"
#include "support/wait.hpp"

#include <chrono>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using brask::testing::kServeBus;
using brask::testing::Program;
using brask::testing::read_file;
using brask::testing::wait_until;

void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The default program for web addresses in the user folders of `env`: it writes
// each address it is given as one line of opened().
class LinkRecorder {
public:
    LinkRecorder(const fs::path& root, const std::map<std::string, std::string>& env)
        : opened_(root / "opened-links.txt") {
        fs::path program = root / "record-link";
        write_text(program, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_.string() + "'\n");
        fs::permissions(program, fs::perms::owner_all);
        write_text(fs::path(env.at("XDG_DATA_HOME")) / "applications" / "brask-link-recorder.desktop",
                   "[Desktop Entry]\nType=Application\nName=Link recorder\nNoDisplay=true\nExec=" + program.string() +
                       " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        write_text(fs::path(env.at("XDG_CONFIG_HOME")) / "mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/http=brask-link-recorder.desktop\n"
                   "x-scheme-handler/https=brask-link-recorder.desktop\n");
    }

    std::string opened() const { return read_file(opened_); }
    bool has_opened(const std::string& address) const { return opened().find(address + "\n") != std::string::npos; }

private:
    fs::path opened_;
};

TEST_F(ShellE2e, ANotificationThatIsNeverAnsweredHoldsUpNoOtherCall) {
    brask::testing::SilentNotificationService service;
    LinkRecorder links(root_, env_);
    fs::path folder = root_ / "notify";
    fs::create_directories(folder);
    Program app(BRASK_SHELL_TEST_APP, {folder.string(), "notify-stall.html"}, folder, env_);
    fs::path log = folder / "logs" / "brask.log";
    ASSERT_TRUE(wait_until([&] { return read_file(log).find("RESULT done") != std::string::npos; }, 60s, kServeBus))
        << read_file(log) << app.standard_error();
    auto results = page_results(read_file(log));

    EXPECT_EQ(service.summaries(), std::vector<std::string>{"Brask"});
    const json& meanwhile = results["while-notifying"];
    EXPECT_EQ(meanwhile["ok"], "0.2.25") << meanwhile;
    EXPECT_LT(meanwhile["ms"].get<int>(), 1000) << meanwhile;

    // Links: answered once the desktop has started the default program.
    EXPECT_EQ(results["open"], json({{"ok", nullptr}}));
    EXPECT_TRUE(wait_until([&] { return links.has_opened("https://links.brask.test/news"); }, 10s)) << links.opened();
    EXPECT_EQ(results["refused-link"],
              json({{"error", "Not allowed to open the link: ftp://files.brask.test/news"}, {"type", "string"}}));

    // The notification is answered when the service answers.
    EXPECT_FALSE(results.contains("notify"));
    service.answer_all();
    ASSERT_TRUE(wait_until([&] { return read_file(log).find("RESULT notify") != std::string::npos; }, 10s, kServeBus));
    EXPECT_EQ(page_results(read_file(log))["notify"]["ok"], json(nullptr));
}

TEST_F(ShellE2e, PagesStayInThePageSetAndOutsideAddressesGoToTheDefaultProgram) {
    brask::testing::TestHttpServer server;
    server.serve("/elsewhere", "<html>not the launcher</html>");
    LinkRecorder links(root_, env_);
    fs::path folder = root_ / "navigation";
    fs::create_directories(folder);
    const std::string target = server.url("/elsewhere");
    Program app(BRASK_SHELL_TEST_APP, {folder.string(), "navigation.html?target=" + target}, folder, env_);
    fs::path log = folder / "logs" / "brask.log";
    ASSERT_TRUE(wait_until([&] { return read_file(log).find("RESULT done") != std::string::npos; }, 60s))
        << read_file(log) << app.standard_error();
    auto results = page_results(read_file(log));

    EXPECT_EQ(results["stayed"], json({{"sameDocument", true}, {"unchanged", true}}));
    EXPECT_EQ(server.request_count("/elsewhere"), 0u);
    EXPECT_TRUE(wait_until([&] { return links.has_opened(target + "?script") && links.has_opened(target + "?link"); },
                           10s))
        << links.opened();

    // Refusals name the whole call, NUL and what follows it included.
    using namespace std::string_literals;
    EXPECT_EQ(results["nul-command"], json({{"error", "Command get_app_version\0x not found"s}, {"type", "string"}}));
    EXPECT_EQ(results["nul-operation"],
              json({{"error", "Command plugin:window|hide\0x not allowed by ACL"s}, {"type", "string"}}));
}

}  // namespace
