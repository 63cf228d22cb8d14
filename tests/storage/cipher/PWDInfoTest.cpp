// ctest-label: threads
#include "storage/cipher/PWDInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "storage/cipher/RC5.h"

namespace kd {
namespace {

TEST(PWDTable, LooksUpExactPathsAndReplacesKeys) {
    PWDTable table;
    EXPECT_FALSE(table.Lookup("/rec/a.avi"));
    EXPECT_TRUE(table.Set("/rec/a.avi", "first"));
    EXPECT_TRUE(table.Set("/rec/b.avi", "other"));
    EXPECT_TRUE(table.Set("/rec/a.avi", "second"));
    EXPECT_EQ(table.Size(), 2u);
    EXPECT_EQ(table.Lookup("/rec/a.avi"), "second");
    EXPECT_EQ(table.Lookup("/rec/b.avi"), "other");
    // Case and every byte count.
    EXPECT_FALSE(table.Lookup("/rec/A.avi"));
    EXPECT_FALSE(table.Lookup("/rec/a.avi "));
    EXPECT_FALSE(table.Lookup(""));
    // Keys in table order, the replaced one in its entry's place.
    EXPECT_EQ(table.Keys(), (std::vector<std::string>{"second", "other"}));
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
}

TEST(PWDTable, StoresOnlyKeysTheCipherTakes) {
    PWDTable table;
    EXPECT_FALSE(table.Set("", "key"));
    EXPECT_FALSE(table.Set("/rec/a.avi", ""));
    EXPECT_FALSE(table.Set("/rec/a.avi", std::string(RC5::kMaxKeyLength + 1, 'k')));
    EXPECT_FALSE(table.Set("/rec/a.avi", std::string("ab\0cd", 5)));
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_TRUE(table.Set("/rec/a.avi", std::string(RC5::kMaxKeyLength, 'k')));
    // A refused key does not replace a stored one.
    EXPECT_FALSE(table.Set("/rec/a.avi", ""));
    EXPECT_EQ(table.Lookup("/rec/a.avi"), std::string(RC5::kMaxKeyLength, 'k'));
}

// A key stored on one thread opens the file on every other: threads that reach the process-wide
// table at once (its first use in this process) all see one table, each finds the others' keys.
TEST(PWDTable, TheProcessWideTableIsSharedByEveryThread) {
    constexpr int kThreads = 4;
    std::atomic<bool> go{false};
    std::atomic<int> stored{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            EXPECT_TRUE(PasswordTable().Set("/rec/" + std::to_string(t) + ".avi", "key-" + std::to_string(t)));
            ++stored;
            while (stored < kThreads) std::this_thread::yield();
            for (int other = 0; other < kThreads; ++other)
                EXPECT_EQ(PasswordTable().Lookup("/rec/" + std::to_string(other) + ".avi"),
                          "key-" + std::to_string(other))
                    << "thread " << t << " looks up the key of thread " << other;
        });
    }
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(PasswordTable().Size(), static_cast<size_t>(kThreads));
    PasswordTable().Clear();
}

// Openers on several threads set and look up keys at once: every path ends with one entry
// holding one of the keys that was set for it.
TEST(PWDTable, SharedByThreads) {
    PWDTable table;
    constexpr int kThreads = 4, kPaths = 50, kRounds = 20;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&table, t] {
            for (int r = 0; r < kRounds; ++r) {
                for (int p = 0; p < kPaths; ++p) {
                    std::string path = "/rec/" + std::to_string(p) + ".avi";
                    table.Set(path, "key-" + std::to_string(p) + "-" + std::to_string(t));
                    auto key = table.Lookup(path);
                    ASSERT_TRUE(key.has_value());
                    ASSERT_EQ(key->rfind("key-" + std::to_string(p) + "-", 0), 0u);
                }
                table.Keys();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(table.Size(), static_cast<size_t>(kPaths));
    EXPECT_EQ(table.Keys().size(), static_cast<size_t>(kPaths));
}

}  // namespace
}  // namespace kd
