// ctest-label: threads
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/MemoryDisk.h"
#include "fixtures/WaitFor.h"
#include "platform/devices/DriveCatalogue.h"
#include "storage/maintenance/CDiskSystem.h"

using namespace kd;

namespace {

// Progress writes these on the worker thread while the test thread polls them, so both are
// atomics.
std::atomic<int> g_lastPercent{-1};
std::atomic<int> g_reports{0};

void Progress(void*, int percent) {
    g_lastPercent.store(percent);
    g_reports.fetch_add(1);
}

}  // namespace

// The user-interface thread cancels a speed test that runs on a worker thread.
TEST(CDiskSystemCancel, SpeedTestStopsWhenAnotherThreadClearsTheFlag) {
    // The last 128 MiB of the 3 GiB memory disk each get the same 1 MiB pattern, so the end of the
    // test can check that a cancelled speed test left that region unchanged.
    const uint64_t size = 3072ull * 1048576;
    auto disk = test::MemoryDisk::Create(size);
    auto info = platform::DriveCatalogue::Instance().AddDisk(disk);
    ASSERT_TRUE(info);
    const std::string drive(1, info->letter);
    std::vector<uint8_t> pattern(1048576);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 7 + 3);
    for (uint64_t mib = 0; mib < 128; ++mib) disk->Poke(size - (mib + 1) * 1048576, pattern.data(), pattern.size());

    CDiskSystem maintenance;
    maintenance.SetSpeedTestRun(true);
    std::atomic<int> result{99};
    std::string message;
    std::thread worker([&] { result.store(maintenance.SpeedTest(drive, Progress, nullptr, &message)); });
    // Waiting for 20 progress reports makes the cancel land while the test is running rather than
    // before it starts.
    test::WaitFor([] { return g_reports.load() >= 20; }, 20000);
    // Clearing the flag from this thread is the cancel; join waits for SpeedTest to see it and
    // return.
    maintenance.SetSpeedTestRun(false);
    worker.join();

    // A cancelled run returns 0, reports 0 percent last and leaves the message empty.
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(g_lastPercent.load(), 0);
    EXPECT_LT(g_reports.load(), 1001);
    EXPECT_TRUE(message.empty());
    std::vector<uint8_t> back(pattern.size());
    for (uint64_t mib = 0; mib < 128; ++mib) {
        disk->Peek(size - (mib + 1) * 1048576, back.data(), back.size());
        ASSERT_EQ(back, pattern) << mib;
    }
    platform::DriveCatalogue::Instance().RemoveDisk(disk);
}
