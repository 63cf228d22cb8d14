// The reader asks the event callback of id 0 for the key of a protected recording.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/facade/EventCBInfo.h"
#include "engine/facade/ProtectedKeyCallback.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"
#include "storage/cipher/CryptoI.h"
#include "storage/cipher/PWDInfo.h"
#include "storage/container/AVIDec.h"
#include "storage/container/DiskFileIO.h"
#include "storage/container/ProtectedRecording.h"

namespace kd {
namespace {

// The key the recording is enciphered with below; the last open gets it back as the callback's
// answer, and the password table must then hold it for the path.
const char kKey[] = "engine key";

// What the most recent KeyCallback call saw, reset before each open so the count and fields belong
// to that open alone; hint starts true so a false proves the request carried no hint.
struct Asked {
    int calls = 0;
    int32_t id = -1;
    std::string path;
    bool hint = true;
    void* user = nullptr;
    const char* answer = nullptr;
} g_asked;

// Records the request and hands back g_asked.answer; leaving that null is how a case gives no key.
void* KeyCallback(int32_t id, void* request, void* user) {
    const auto* r = static_cast<const ProtectedKeyRequest*>(request);
    ++g_asked.calls;
    g_asked.id = id;
    g_asked.path = r->path;
    g_asked.hint = r->hint != nullptr;
    g_asked.user = user;
    return const_cast<char*>(g_asked.answer);
}

// Opens through a fresh decoder on disk I/O; by the expectations below, 1 means the open was
// refused and 0 that it succeeded.
int Open(const std::string& path) {
    DiskFileIO file;
    AVIDec dec(&file);
    return dec.Open(path, 1);
}

TEST(ProtectedKeyCallback, TheCallbackOfIdZeroIsAskedWithThePathAndItsUserPointer) {
    test::TempDir dir;
    const std::string path = dir.file("p.avi");
    test::SampleOptions o;
    o.seconds = 1;
    ASSERT_EQ(test::WriteSampleRecording(path, o), "");
    // Protected by hand, without a "cryp" chunk: shifted magic, 320 bytes enciphered behind it.
    std::vector<uint8_t> b = test::ReadFileBytes(path);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(b[i] + 0x15);
    CryptoPtr c(rc5_new(kCipherRC5));
    ASSERT_TRUE(c->SetKey(kKey));
    ASSERT_EQ(c->Encrypt(b.data() + 8, 320, b.data() + 8), 320u);
    ASSERT_TRUE(test::WriteFileBytes(path, b));

    // With key requests routed to the event callbacks, registering a null function under id 0 must
    // leave the open refused rather than calling it.
    UseEventCallbackForProtectedKeys();
    RegisterEventCallback(0, nullptr, nullptr);
    EXPECT_EQ(Open(path), 1) << "a null callback is no callback";

    int user = 0;
    // &user is passed so the test can check the same pointer reaches the callback.
    RegisterEventCallback(0, &KeyCallback, &user);
    g_asked = Asked{};
    EXPECT_EQ(Open(path), 1) << "no key given";
    EXPECT_EQ(g_asked.calls, 1);
    EXPECT_EQ(g_asked.id, 0);
    EXPECT_EQ(g_asked.path, path);
    EXPECT_FALSE(g_asked.hint);
    EXPECT_EQ(g_asked.user, &user);

    g_asked = Asked{};
    g_asked.answer = kKey;
    EXPECT_EQ(Open(path), 0);
    EXPECT_EQ(g_asked.calls, 1);
    EXPECT_EQ(PasswordTable().Lookup(path), std::string(kKey));
    SetProtectedKeyHook(nullptr);
}

}  // namespace
}  // namespace kd
