/*
 * Runs `kdtool strings` for a language id and checks the table it prints as JSON. `Strings`
 * requires exit status 0, exactly one output line and result 0, then returns only the `strings`
 * object, so each test compares tables directly. Ids it cannot take as a language are refused with
 * the usage exit.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixtures/KdtoolRun.h"

namespace {

using namespace kd::test;

nlohmann::json Strings(const std::string& lang) {
    const KdtoolRun run = Kdtool("strings " + lang);
    EXPECT_EQ(run.status, 0) << lang;
    EXPECT_EQ(run.Lines().size(), 1u) << "one JSON value a line";
    const nlohmann::json out = run.Json();
    EXPECT_EQ(out["result"], 0);
    return out["strings"];
}

TEST(StringsCommand, PrintsTheTableOfALanguage) {
    const nlohmann::json english = Strings("1033");
    EXPECT_EQ(english["102"], "ID");
    EXPECT_EQ(english["169"], "Estimate Size");
    EXPECT_EQ(english["32798"], "FILE");
    // Arabic and Spanish are reached through their neutral tables.
    const nlohmann::json arabic = Strings("14337"), spanish = Strings("1034");
    // A specific id and its neutral id give the same table, and that table differs from English
    // while keeping English's size.
    EXPECT_EQ(arabic, Strings("1"));
    EXPECT_EQ(spanish, Strings("10"));
    EXPECT_EQ(arabic.size(), english.size());
    EXPECT_NE(arabic, english);
    EXPECT_NE(spanish, english);
    // An id with no table of its own gives an empty object, not an error.
    EXPECT_EQ(Strings("1043"), nlohmann::json::object());
}

TEST(StringsCommand, RefusesABadLanguageId) {
    // Covers an empty argument, a non-number, a negative, a value one past 65535, and two ids
    // where one is expected.
    for (const char* arg : {"", "abc", "-1", "65536", "1033 1049"})
        EXPECT_EQ(Kdtool(std::string("strings ") + arg).status, kUsageExit) << arg;
}

}  // namespace
