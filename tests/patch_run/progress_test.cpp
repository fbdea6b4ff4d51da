// The progress tasks and the task-bar figure.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <thread>

#include "patch_fixture.hpp"
#include "patcher/progress_share.hpp"
#include "patcher/progress_tasks.hpp"
#include "support/wait.hpp"

namespace brask::patcher {
namespace {

using namespace testing;
using ::testing::ElementsAre;

// Each case gets a fresh Recorder, so taskbar() holds only the one value that set_taskbar_progress
// sent: 99.5 and 49.5 round up to 100 and 50, 0.4 rounds down to 0, 150 and -3 clamp to 100 and 0,
// and NaN shows 0.
TEST(TaskbarProgress, RoundsHalvesAwayFromZeroAndClamps) {
    struct Case {
        double percent;
        int shown;
    };
    for (const Case c : {Case{99.5, 100}, Case{0.4, 0}, Case{150, 100}, Case{-3, 0}, Case{49.5, 50}, Case{NAN, 0}}) {
        Recorder recorder;
        set_taskbar_progress(recorder.host(), c.percent);
        EXPECT_THAT(recorder.taskbar(), ElementsAre(c.shown)) << c.percent;
    }
    Recorder recorder;
    clear_taskbar_progress(recorder.host());
    // Clearing sends -1 to the task bar rather than 0.
    EXPECT_THAT(recorder.taskbar(), ElementsAre(-1));
    clear_taskbar_progress(PatchHost{});  // a host without a task bar is fine
}

// The speed counts only what was received in the interval; the bytes counted
// (kept pieces included) give the percent and what is left.
TEST(DownloadSampleFigures, SpeedIsOverTheLastIntervalAndEtaFollowsIt) {
    struct Case {
        std::uint64_t bytes;
        std::uint64_t received;  // since the last sample
        double seconds;
        std::uint64_t total;
        // Listed in the order speed_bps, eta_seconds, percent, keeps_sample.
        DownloadSample expected;
    };
    // Traced for the last case: 40000 B in 0.2 s gives 200000 B/s, and 800000 B left at that speed
    // gives 4 s. The 3200000 B already counted give 80 %, but they do not raise the speed.
    const std::vector<Case> cases = {
        {3000, 2000, 0.2, 10000, {10000, 0, 30.0, false}},             // 2000 B in 0.2 s; 7000 left at 10000 B/s
        {1000, 1000, 0.4, 100000, {2500, 39, 1.0, false}},             // 99000 / 2500 truncated
        {5000, 4000, 0.1, 10000, {0, 0, 50.0, true}},                  // too short: no speed, sample kept
        {12000, 3000, 0.5, 10000, {6000, 0, 100.0, false}},            // beyond the total: 100, nothing left
        {500, 0, 0.3, 1000, {0, 0, 50.0, false}},                      // counter taken back: nothing received
        {0, 0, 0.2, 0, {0, 0, 0.0, false}},                            // nothing to fetch: 0 %
        {3200000, 40000, 0.2, 4000000, {200000, 4, 80.0, false}},      // 3.2 MB kept on disk, 40 kB received
    };
    for (const auto& c : cases) {
        // Only received feeds the speed, while bytes feeds the percent and what is left, so bytes
        // kept from an earlier run count as done without being counted as fetched.
        const DownloadSample s = sample_download(c.bytes, c.received, c.seconds, c.total);
        EXPECT_EQ(s.speed_bps, c.expected.speed_bps) << c.bytes;
        EXPECT_EQ(s.eta_seconds, c.expected.eta_seconds) << c.bytes;
        EXPECT_DOUBLE_EQ(s.percent, c.expected.percent) << c.bytes;
        EXPECT_EQ(s.keeps_sample, c.expected.keeps_sample) << c.bytes;
    }
}

// share_of scales size by received/length, rounds down and never exceeds size. 10*1/3 is 3.33, so
// it gives 3; a length of 0 gives the whole size.
TEST(DownloadShare, BytesOfALengthCountForTheirPartOfTheSize) {
    constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t size, received, length, share;
    };
    const std::vector<Case> cases = {
        {10, 1, 3, 3},                         // rounded down
        {10, 3, 3, 10},                        // all of it at the end
        {10, 5, 3, 10},                        // never more
        {10, 0, 0, 10},                        // nothing to come
        {0, 7, 9, 0},                          // an empty file
        {8 * kTiB, kTiB, 2 * kTiB, 4 * kTiB},  // a product past 64 bits
        {kMax, kMax - 1, kMax, kMax - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(share_of(c.size, c.received, c.length), c.share) << c.size << " " << c.received << " " << c.length;
    }
}

TEST(CheckProgress, ATotalOfZeroOrAFinishedCheckSendsOneEvent) {
    // With a total of 0 there is nothing to wait for, and with 7 the counter already starts at 7.
    // Either way the task ends after one event at 100 %.
    for (const std::uint32_t total : {0u, 7u}) {
        Recorder recorder;
        auto checked = std::make_shared<std::atomic<std::uint32_t>>(total);
        runtime::block_on(check_progress_task(recorder.host(), total, checked));
        const auto events = recorder.raw_payloads();
        ASSERT_EQ(events.size(), 1u);
        // The doubled braces are literal JSON braces for fmt, and {0} puts the total into both
        // files_total and files_done.
        EXPECT_EQ(events[0], fmt::format(R"({{"status":"checking","current_file":"","files_total":{0},"files_done":{0},)"
                                         R"("bytes_downloaded":0,"bytes_total":0,"speed_bps":0,"percent":100.0,)"
                                         R"("eta_seconds":0}})",
                                         total));
        EXPECT_THAT(recorder.taskbar(), ElementsAre(100));
    }
}

// Each count is set only once an event has shown the one before it, so the
// task is seen to report again and again, however late it runs.
TEST(CheckProgress, ReportsEvery150MsUntilEveryFileIsChecked) {
    Recorder recorder;
    auto checked = std::make_shared<std::atomic<std::uint32_t>>(0);
    auto task = runtime::spawn(check_progress_task(recorder.host(), 4, checked));
    // Polls every 5 ms until the latest payload shows done, and gives up with false after 30 s,
    // which allows for a slowly scheduled task.
    const auto shown = [&](std::uint32_t done) {
        return brask::testing::wait_until(
            [&] {
                const auto payloads = recorder.payloads();
                return !payloads.empty() && payloads.back()["files_done"] == done;
            },
            std::chrono::seconds(30), {.pause = std::chrono::milliseconds(5)});
    };
    for (std::uint32_t i = 1; i <= 4; ++i) {
        ASSERT_TRUE(shown(i - 1)) << "no event with " << i - 1 << " files checked";
        checked->store(i);
    }
    ASSERT_TRUE(runtime::block_on(task.join()));
    const auto payloads = recorder.payloads();
    ASSERT_GE(payloads.size(), 4u);
    // The first event must come before any file is counted, because the loop stores 1 only after
    // it has seen 0.
    EXPECT_EQ(payloads.front()["files_done"], 0);
    EXPECT_EQ(payloads.back()["files_done"], 4);
    EXPECT_EQ(payloads.back()["percent"], 100.0);
    for (const auto& p : payloads) EXPECT_EQ(p["files_total"], 4);
}

// The test and the task share state only through these atomics. There are 2 files and 1000 bytes
// in all.
class DownloadProgress : public ::testing::Test {
protected:
    DownloadProgressInputs inputs{.files_total = 2,
                                  .bytes_total = 1000,
                                  .failed = std::make_shared<std::atomic<bool>>(false),
                                  .bytes_downloaded = std::make_shared<ByteCounter>(0),
                                  .bytes_received = std::make_shared<ByteCounter>(0),
                                  .files_done = std::make_shared<std::atomic<std::uint32_t>>(0),
                                  .phase_ended = std::make_shared<std::atomic<bool>>(false)};
    Recorder recorder;
};

TEST_F(DownloadProgress, EndsWhenEveryFileIsDone) {
    auto task = runtime::spawn(download_progress_task(recorder.host(), inputs));
    // The pause lets the task send its first event while the counters are still 0, which the
    // front-payload check relies on.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Bytes are stored before files_done, so an event that sees both files done also sees all 1000
    // bytes, giving 100 % and no time left.
    inputs.bytes_downloaded->store(1000);
    inputs.files_done->store(2);
    ASSERT_TRUE(runtime::block_on(task.join()));
    const auto payloads = recorder.payloads();
    ASSERT_GE(payloads.size(), 2u);
    EXPECT_EQ(payloads.front()["bytes_downloaded"], 0);
    EXPECT_EQ(payloads.back()["status"], "downloading");
    EXPECT_EQ(payloads.back()["files_done"], 2);
    EXPECT_EQ(payloads.back()["percent"], 100.0);
    EXPECT_EQ(payloads.back()["eta_seconds"], 0);
    EXPECT_EQ(recorder.taskbar().back(), 100);
}

// With the failure flag set before the task starts, it returns without a single event and without
// touching the task bar.
TEST_F(DownloadProgress, AFailureEndsItWithoutAnotherEvent) {
    inputs.failed->store(true);
    runtime::block_on(download_progress_task(recorder.host(), inputs));
    EXPECT_TRUE(recorder.payloads().empty());
    EXPECT_TRUE(recorder.taskbar().empty());
}

// Only 1 of 2 files is done, yet phase_ended alone stops the task, after exactly one event that
// shows the count it had reached.
TEST_F(DownloadProgress, TheEndOfThePhaseStopsItWhenAWorkerEndedAbnormally) {
    inputs.files_done->store(1);
    inputs.phase_ended->store(true);
    runtime::block_on(download_progress_task(recorder.host(), inputs));
    ASSERT_EQ(recorder.payloads().size(), 1u);
    EXPECT_EQ(recorder.payloads()[0]["files_done"], 1);
}

}  // namespace
}  // namespace brask::patcher
