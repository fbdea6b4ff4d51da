// The whole self-update over HTTPS: feed, download, signature, installer start.
#include "self_update/self_update.hpp"
#include "self_update/minisign.hpp"
#include "desktop/single_instance.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "launcher/log_capture.hpp"
#include "self_update/signing.hpp"
#include "self_update_e2e/tls_server.hpp"
#include "support/temp_dir.hpp"

namespace brask::self_update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Waits up to ten seconds for `file` to appear.
bool appears(const fs::path& file) {
    // Polls every 50 ms, so the file is seen at most about 50 ms after it appears; the marker is
    // written by the started installer, which may still be running after run_update_check has
    // returned.
    for (auto waited = 0ms; waited < 10s; waited += 50ms) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Each test gets a fresh folder, TLS server, release key and copy of the fake installer. The hooks
// and the progress events are recorded in calls and events for the checks.
class SelfUpdateEndToEnd : public ::testing::Test {
protected:
    // dir holds the certificates, the keys, the served installer and the marker; installers is the
    // updater's temp_root, which must stay empty when an update is refused.
    testing::TempDir dir{"brask-self-update"};
    testing::TempDir installers{"brask-installers"};
    std::unique_ptr<testing::TlsServer> server;
    testing::SigningKey release;
    fs::path marker;
    std::vector<std::string> calls;   // the hooks, in order
    std::vector<nlohmann::json> events;

    void SetUp() override {
        // The certificate files it writes into dir are used here: server.pem and server.key by the
        // server, ca.pem by setup() as the extra trusted authority.
        testing::make_test_certificates(dir.path());
        server = std::make_unique<testing::TlsServer>(dir / "server.pem", dir / "server.key");
        release = testing::make_signing_key(dir.path(), "release");
        marker = dir / "marker";
        // The same copy is served and later signed, so a signature made from it covers exactly the
        // bytes the server sends.
        fs::copy_file(FAKE_INSTALLER, dir / "Brask.AppImage");
        server->serve("/Brask.AppImage", testing::file_text(dir / "Brask.AppImage"));
    }

    void publish(std::string_view version, const std::string& signature) {
        // The feed lists the installer under the platform key "linux-<arch>-appimage".
        std::string key = "linux-" + std::string(kBuildArch) + "-appimage";
        nlohmann::json feed = {{"version", version},
                               {"pub_date", "2026-12-17T04:00:00Z"},
                               {"platforms", {{key, {{"url", server->url("/Brask.AppImage")}, {"signature", signature}}}}}};
        // This path is what the URL template in run() gives for target linux and the build arch;
        // the channel adds the /live prefix.
        server->serve("/live/update/linux-" + std::string(kBuildArch) + ".json", feed.dump());
    }

    UpdaterSetup setup() {
        // The hooks only record their calls, so the test process does not end. "two words" checks
        // that an argument with a space reaches the installer as one argument.
        UpdaterSetup setup = program_setup({"--marker", marker.string(), "two words"},
                                           [this] { calls.push_back("before_exit"); },
                                           [this](int code) { calls.push_back("exit " + std::to_string(code)); });
        // Set after program_setup, so these replace whatever it filled in for the key, the trusted
        // authorities and the temp folder.
        setup.pubkey = release.public_base64;
        setup.extra_ca_file = dir / "ca.pem";
        setup.temp_root = installers.path();
        return setup;
    }

    Result<nlohmann::json> run(const UpdaterSetup& setup) {
        auto emit = [this](std::string_view name, std::string_view payload_json) {
            // Every payload must be JSON, because parse throws otherwise, and each event must be
            // named self-update-progress.
            auto payload = nlohmann::json::parse(payload_json);
            EXPECT_EQ(name, "self-update-progress");
            events.push_back(payload);
        };
        return run_update_check(setup, server->url("/live/update/{{target}}-{{arch}}.json"), "live", emit);
    }
};

TEST_F(SelfUpdateEndToEnd, ANewerSignedInstallerIsStartedAndTheProgramEnds) {
    // The capture starts before the run, so it holds every line the check and download write.
    testing::LogCapture log;
    publish("v0.2.26", testing::sign_file(release, dir / "Brask.AppImage"));
    auto answer = run(setup());
    ASSERT_TRUE(answer) << answer.error();
    // The feed's "v0.2.26" comes back without its leading v.
    EXPECT_EQ(*answer, "0.2.26");
    EXPECT_THAT(calls, ElementsAre("before_exit", "exit 0"));

    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (nlohmann::json{{"done", true}}));
    auto size = fs::file_size(dir / "Brask.AppImage");
    // The event before {"done":true} reports the full size as both downloaded and total, so
    // progress reaches the whole file.
    EXPECT_EQ(events[events.size() - 2], (nlohmann::json{{"done", false}, {"downloaded", size}, {"total", size}}));

    ASSERT_TRUE(appears(marker)) << "the installer did not run";
    std::string lines = testing::file_text(marker);
    std::string folder = installers.path().string();
    // The installer runs as Brask-0.2.26.AppImage from a folder named Brask-0.2.26-… inside
    // temp_root. It gets /P /R /UPDATE /ARGS first, then the setup's arguments, one per line.
    EXPECT_THAT(lines, StartsWith(folder + "/Brask-0.2.26-"));
    EXPECT_THAT(lines, HasSubstr("/Brask-0.2.26.AppImage\n/P\n/R\n/UPDATE\n/ARGS\n--marker\n" + marker.string() +
                                 "\ntwo words\n"));
    EXPECT_THAT(server->requested(), ElementsAre("/live/update/linux-" + std::string(kBuildArch) + ".json",
                                                 "/Brask.AppImage"));

    std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("[app_lib][INFO] Update check on channel 'live' -> https://127.0.0.1:"));
    EXPECT_THAT(text, HasSubstr("[app_lib][INFO] Update v0.2.26 available, installing\n"));
    EXPECT_THAT(text, HasSubstr("[app_lib::updater][DEBUG] running on_before_exit hook\n"));
    EXPECT_THAT(text, HasSubstr(".AppImage with arguments [\"/P\", \"/R\", \"/UPDATE\", \"/ARGS\", \"--marker\""));
}

// An installer may start the new launcher at once: the running one has given its
// single-instance guard up before the installer starts, so the new one becomes
// the first instead of handing over to a program that is about to end.
TEST_F(SelfUpdateEndToEnd, TheInstallerStartsWithTheInstanceFree) {
    testing::TempDir runtime{"brask-runtime"};
    // The variable is saved so it can be restored at the end; claim_instance places its lock under
    // it as com.brask.test.lock.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved_runtime = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    desktop::InstanceClaim claim = desktop::claim_instance("com.brask.test", {});
    ASSERT_TRUE(claim.guard) << claim.refused;
    const fs::path lock = runtime / "com.brask.test.lock";

    publish("0.2.26", testing::sign_file(release, dir / "Brask.AppImage"));
    // before_exit gives the guard up. The fake installer then tries the lock and writes "lock
    // free" only if that happened before it started; the exit hook does nothing.
    UpdaterSetup releasing = program_setup({"--marker", marker.string(), "--lock", lock.string()},
                                           [&] { claim.guard->release(); }, [](int) {});
    releasing.pubkey = release.public_base64;
    releasing.extra_ca_file = dir / "ca.pem";
    releasing.temp_root = installers.path();
    auto answer = run(releasing);
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_TRUE(appears(marker)) << "the installer did not run";
    EXPECT_THAT(testing::file_text(marker), ::testing::EndsWith("\nlock free\n"));

    if (saved)
        ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(SelfUpdateEndToEnd, ABadSignatureWritesAndStartsNothing) {
    testing::SigningKey stranger = testing::make_signing_key(dir.path(), "stranger");
    publish("0.2.26", testing::sign_file(stranger, dir / "Brask.AppImage"));
    auto answer = run(setup());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kOtherKey);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(fs::is_empty(installers.path()));
    // Waits so that an installer started by mistake would have had time to write its marker.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(events.empty()) << "the signature names its key before the download";
    EXPECT_THAT(server->requested(), ElementsAre("/live/update/linux-" + std::string(kBuildArch) + ".json"));
}

TEST_F(SelfUpdateEndToEnd, NothingNewerAnswersNull) {
    publish("0.2.25", testing::sign_file(release, dir / "Brask.AppImage"));
    auto answer = run(setup());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());
    EXPECT_TRUE(events.empty());
    EXPECT_THAT(server->requested(), ElementsAre("/live/update/linux-" + std::string(kBuildArch) + ".json"));
}

TEST_F(SelfUpdateEndToEnd, AServerOutsideTheTrustedCertificatesIsRefused) {
    publish("0.2.26", testing::sign_file(release, dir / "Brask.AppImage"));
    UpdaterSetup untrusting = setup();
    // Without the test authority the server's certificate is not trusted, so the feed request
    // fails before any hook runs.
    untrusting.extra_ca_file.clear();
    auto answer = run(untrusting);
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error(), StartsWith("error sending request for url (https://127.0.0.1:"));
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace brask::self_update
