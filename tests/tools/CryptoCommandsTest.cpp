#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "fixtures/KdtoolRun.h"

namespace {

using namespace kd::test;

// md5sum over the bytes a shell printf makes, to compare with.
std::string Md5sum(const std::string& printfFormat) {
    std::string out;
    EXPECT_EQ(RunCommand("printf '" + printfFormat + "' | md5sum", &out), 0);
    return out.substr(0, 32);
}

nlohmann::json Md5(const std::string& args, int expectStatus = 0) {
    const KdtoolRun run = Kdtool("md5 " + args);
    EXPECT_EQ(run.status, expectStatus) << args;
    return expectStatus == 0 ? nlohmann::json::parse(run.text) : nlohmann::json();
}

TEST(KdtoolMd5, DigestFormsAgreeWithMd5sum) {
    struct Case {
        const char* args;
        const char* bytes;  // printf format of the bytes hashed
        const char* form;
    } cases[] = {
        {"''", "", "text"},
        {"'message digest'", "message digest", "text"},
        {"\"$(printf 'caf\\303\\251')\"", "caf\\351", "text"},  // UTF-8 argument, Latin-1 bytes
        {"--wide 4 abcd", "a\\000b\\000", "wide"},              // the card's wide form of "abcd"
        {"--wide 8 abcd", "a\\000b\\000c\\000d\\000", "wide"},  // the whole UTF-16LE text
        {"--wide 3 \"$(printf '\\342\\202\\254x')\"", "\\254\\040x", "wide"},
    };
    for (const Case& c : cases) {
        nlohmann::json j = Md5(c.args);
        EXPECT_EQ(j["digest"], Md5sum(c.bytes)) << c.args;
        EXPECT_EQ(j["form"], c.form);
    }
}

TEST(KdtoolMd5, RefusesWhatHasNoDigest) {
    Md5("\"$(printf '\\342\\202\\254')\"", 1);  // the euro sign: no narrow form
    Md5("--wide 5 ab", 1);                      // more bytes than the text has
    Md5("--wide x ab", kUsageExit);
    Md5("", kUsageExit);
}

}  // namespace
