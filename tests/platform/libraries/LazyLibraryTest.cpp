// ctest-label: threads
#include "platform/libraries/LazyLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <latch>
#include <thread>
#include <vector>

#include "fixtures/TempDir.h"
#include "platform/files/DebugLog.h"
#include "platform/libraries/MediaLibraries.h"

namespace kd {
namespace {

using platform::LazyLibrary;

// The death tests fork (gtest's default style), so the child writes into the log opened here.
TEST(LazyLibraryDeathTest, WhatCannotBeLoadedEndsTheProcessWithALineNamingIt) {
    test::TempDir dir;
    setenv("XDG_STATE_HOME", dir.path().string().c_str(), 1);
    // Closing first makes OpenLogFile start a log under the temporary XDG_STATE_HOME set above, so
    // the log holds only what this test causes.
    platform::CloseLogFile();
    const std::string log = platform::OpenLogFile();
    ASSERT_FALSE(log.empty());

    LazyLibrary absent("libkd-absent.so.0");
    EXPECT_FALSE(absent.Available()) << "asking does not end the process";

    // Two ways Symbol can fail: a library that cannot be loaded at all, and libavutil, which loads
    // but lacks the named symbol.
    const struct {
        LazyLibrary& library;
        const char* symbol;
        const char* line;    // on standard error, with dlerror()'s reason
        const char* logged;  // in the debug log
    } cases[] = {
        {absent, "kd_anything", "cannot load libkd-absent\\.so\\.0: .*libkd-absent\\.so\\.0",
         "cannot load libkd-absent.so.0: "},
        {platform::MediaLibraries::AvUtil(), "av_kd_absent",
         "cannot find av_kd_absent in libavutil\\.so\\.[0-9]+: .*av_kd_absent", "cannot find av_kd_absent in "},
    };
    for (const auto& c : cases) {
        // The child must exit with EXIT_FAILURE and write a line matching c.line to standard
        // error, while the parent goes on to the next case.
        EXPECT_EXIT(c.library.Symbol(c.symbol), testing::ExitedWithCode(EXIT_FAILURE), c.line);
        // The log is read again after each case, since the child wrote its line into the same file
        // before exiting.
        std::ifstream in(log);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_NE(text.find(c.logged), std::string::npos) << "the debug log holds: " << text;
    }
    platform::CloseLogFile();
}

TEST(LazyLibrary, FirstUseOnSeveralThreadsAtOnceFindsOneAddress) {
    // A new object rather than the shared AvUtil one, so this object's first lookup happens inside
    // the threads below.
    LazyLibrary library(platform::MediaLibraries::AvUtil().Soname());
    constexpr int kThreads = 8;
    // The latch holds each thread until all eight have arrived, so their first calls to Symbol
    // overlap as closely as the scheduler allows.
    std::latch start(kThreads);
    std::vector<void*> found(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            found[i] = library.Symbol("av_md5_sum");
        });
    for (auto& t : threads) t.join();
    // Every thread must get the same address, and it must not be null.
    for (void* f : found) EXPECT_EQ(f, found[0]);
    EXPECT_NE(found[0], nullptr);
    EXPECT_TRUE(library.Available());
}

}  // namespace
}  // namespace kd
