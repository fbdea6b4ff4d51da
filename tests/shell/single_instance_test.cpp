#include "desktop/single_instance.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace brask::desktop {
namespace {

namespace fs = std::filesystem;

// A private runtime folder for the guard's lock and socket.
class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_)
            ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    brask::testing::TempDir temp_{"brask-instance"};
    const fs::path dir_ = temp_.path();
    std::optional<std::string> saved_;
};

TEST_F(SingleInstance, ALaterStartHandsItsArgumentsAndFolderToTheFirst) {
    // A socket file left by a run that ended abnormally does not stand in the way.
    std::ofstream(dir_ / "com.brask.test.sock") << "stale";
    InstanceClaim first = claim_instance("com.brask.test", {"first"});
    ASSERT_FALSE(first.other_instance);
    ASSERT_TRUE(first.guard);

    std::optional<SecondStart> received;
    first.guard->listen([&](SecondStart start) { received = std::move(start); });

    // The later start waits until the first has read its message, so it runs
    // beside the event loop that the first instance needs for reading.
    std::optional<InstanceClaim> second;
    std::thread later([&] { second = claim_instance("com.brask.test", {"brask-launcher", "--flag", "ü"}); });
    for (int i = 0; i < 500 && !received; ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(10'000);
    later.join();

    ASSERT_TRUE(second);
    EXPECT_TRUE(second->other_instance);
    EXPECT_FALSE(second->guard);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->args, (std::vector<std::string>{"brask-launcher", "--flag", "ü"}));
    EXPECT_EQ(received->cwd, fs::current_path().string());
}

TEST_F(SingleInstance, ReleasingTheGuardLetsTheNextStartBeFirst) {
    InstanceClaim first = claim_instance("com.brask.test", {});
    ASSERT_TRUE(first.guard);
    first.guard->release();
    EXPECT_FALSE(fs::exists(dir_ / "com.brask.test.sock"));

    InstanceClaim next = claim_instance("com.brask.test", {});
    EXPECT_FALSE(next.other_instance);
    EXPECT_TRUE(next.guard);
}

}  // namespace
}  // namespace brask::desktop
