// Protected recordings: the plain windows of disk files, the writer's protection at close and the
// reader's protected open with keys from the password table or the key hook.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"
#include "storage/cipher/AVIProtectInfo.h"
#include "storage/cipher/CryptoI.h"
#include "storage/cipher/PWDInfo.h"
#include "storage/container/AVIDec.h"
#include "storage/container/AVIEnc.h"
#include "storage/container/DiskFileIO.h"
#include "storage/container/ProtectedRecording.h"

namespace kd {
namespace {

using Bytes = std::vector<uint8_t>;

// One key serves as the file cipher's key, the writer's protection key and the password table
// entry, so enciphered slices can be compared across the tests.
const char kKey[] = "open sesame";

// Bytes enciphered or deciphered under a key by a cipher of its own.
Bytes Cipher(const std::string& key, Bytes data, bool encipher) {
    // A fresh cipher per call, so no state carries over between calls; data arrives by value and
    // is worked on in place.
    CryptoPtr c(rc5_new(kCipherRC5));
    EXPECT_TRUE(c->SetKey(key.c_str()));
    uint32_t n = static_cast<uint32_t>(data.size());
    if (encipher) c->Encrypt(data.data(), n, data.data());
    else c->Decrypt(data.data(), n, data.data());
    return data;
}

// No bounds check: from + count must stay within b.
Bytes Slice(const Bytes& b, size_t from, size_t count) { return Bytes(b.begin() + from, b.begin() + from + count); }

// ---- Plain windows of a disk file ----

class WindowFile : public ::testing::Test {
protected:
    void SetUp() override {
        // i × 7 + 3 modulo 256 differs for every i below 256, since 7 is odd, so a byte taken from
        // the wrong offset shows in any comparison.
        for (int i = 0; i < 200; ++i) bytes.push_back(static_cast<uint8_t>(i * 7 + 3));
        ASSERT_TRUE(test::WriteFileBytes(path, bytes));
        // Opened read-only; the test that writes reopens it with "r+b".
        ASSERT_TRUE(file.Open(path, "rb"));
    }
    test::TempDir dir;
    std::string path = dir.file("w.bin");
    Bytes bytes;
    DiskFileIO file;
};

TEST_F(WindowFile, ReadsTakeWindowBytesInPlaceOfTheFileBytes) {
    ASSERT_TRUE(file.SetCipher(kCipherRC5, kKey));
    // The return counts only deciphered bytes: 8 prefix bytes at 40 to 47, then 64 deciphered from
    // file bytes 48 to 111, and the position lands at the window's end.
    ASSERT_EQ(file.LoadPlainWindow(40, 64, 8), 64u);  // window 1 = [40, 112)
    EXPECT_EQ(file.Tell(), 112);
    std::memset(file.GetPlainWindow(), 0xEE, 8);        // the prefix is the caller's
    ASSERT_EQ(file.LoadPlainWindow2(150, 16, 0), 16u);  // window 2 = [150, 166)

    // The expected view: the file's bytes, except the prefix, now 0xEE, and the two windows, which
    // hold deciphered file bytes.
    Bytes view = bytes;
    std::fill(view.begin() + 40, view.begin() + 48, 0xEE);
    Bytes w1 = Cipher(kKey, Slice(bytes, 48, 64), false);
    Bytes w2 = Cipher(kKey, Slice(bytes, 150, 16), false);
    std::copy(w1.begin(), w1.end(), view.begin() + 48);
    std::copy(w2.begin(), w2.end(), view.begin() + 150);

    struct Case {
        const char* what;
        int64_t start;
        uint32_t count;
    } cases[] = {
        {"inside window 1", 50, 10},      {"into window 1", 30, 20},
        {"out of window 1", 100, 30},     {"over window 1", 20, 120},
        {"between the windows", 120, 20}, {"from window 1 into window 2", 100, 60},
        {"the whole file", 0, 200},       {"the last byte of window 1", 111, 1},
    };
    // Each read starts before, inside or between the windows and must splice the three sources
    // byte for byte, leaving the position at start + count.
    for (const Case& c : cases) {
        ASSERT_EQ(file.Seek(c.start, 0), c.start) << c.what;
        Bytes got(c.count);
        ASSERT_EQ(file.Read(got.data(), c.count), c.count) << c.what;
        EXPECT_EQ(got, Slice(view, c.start, c.count)) << c.what;
        EXPECT_EQ(file.Tell(), c.start + c.count) << c.what;
    }
    // A read that runs past the end fails even where it starts in a window.
    Bytes got(60);
    file.Seek(150, 0);
    // 150 + 60 = 210 passes the 200-byte end, so nothing is returned, not even the 50 bytes that
    // exist.
    EXPECT_EQ(file.Read(got.data(), 60), 0u);

    file.Close();
    // Closing drops both windows and the cipher.
    EXPECT_EQ(file.GetPlainWindow(), nullptr);
    EXPECT_EQ(file.GetPlainWindow2(), nullptr);
    EXPECT_EQ(file.GetCipher(), nullptr);
}

TEST_F(WindowFile, EncipherRangeWritesWholeBlocksBackAndKeepsThemAsTheWindow) {
    file.Close();
    ASSERT_TRUE(file.Open(path, "r+b"));
    ASSERT_TRUE(file.SetCipher(kCipherRC5, kKey));
    EXPECT_EQ(file.EncipherRange(8, 20), 16u);  // the last 4 bytes are no whole block
    Bytes want = bytes;
    Bytes enc = Cipher(kKey, Slice(bytes, 8, 16), true);
    std::copy(enc.begin(), enc.end(), want.begin() + 8);
    Bytes got(40);
    file.Seek(0, 0);
    // Before the close, reads already show the enciphered bytes at 8 to 23, because the window
    // holds what was written.
    ASSERT_EQ(file.Read(got.data(), 40), 40u);
    EXPECT_EQ(got, Slice(want, 0, 40));
    file.Close();
    // After the close, the disk holds the same bytes, with 0 to 7 and 24 onward untouched.
    EXPECT_EQ(test::ReadFileBytes(path), want);
}

TEST_F(WindowFile, WindowsAreRefusedWithoutKeyOrFileBytes) {
    EXPECT_EQ(file.LoadPlainWindow(0, 64, 8), 0u) << "no cipher";
    // A null key is taken as a setting but leaves no key, so windows and encipherment are refused.
    ASSERT_TRUE(file.SetCipher(kCipherRC5, nullptr));
    EXPECT_EQ(file.LoadPlainWindow(0, 64, 8), 0u) << "no key";
    EXPECT_EQ(file.EncipherRange(0, 64), 0u) << "no key";
    EXPECT_FALSE(file.SetCipher(kCipherRC5, "")) << "an empty key is refused";
    EXPECT_FALSE(file.SetCipher(kCipherRC5, std::string(128, 'k').c_str())) << "a key over the field";
    ASSERT_TRUE(file.SetCipher(kCipherRC5, kKey));
    // 160 + 8 + 64 = 232 passes the 200-byte end, and the refusal leaves no window behind.
    EXPECT_EQ(file.LoadPlainWindow(160, 64, 8), 0u) << "past the end";
    EXPECT_EQ(file.GetPlainWindow(), nullptr);
    EXPECT_EQ(file.EncipherRange(160, 64), 0u) << "past the end";
    EXPECT_EQ(file.GetPlainWindow(), nullptr);
    // The failed call also drops the cipher set just before.
    EXPECT_FALSE(file.SetCipher(2, kKey)) << "unknown cipher type";
    EXPECT_EQ(file.GetCipher(), nullptr);
    file.Close();
    // None of the refused calls changed the file.
    EXPECT_EQ(test::ReadFileBytes(path), bytes);
}

// ---- Writer and reader ----

AVIProtectInfo Protection(const std::string& key, const std::u16string& hint = u"the usual one") {
    AVIProtectInfo p;
    p.type = kCipherRC5;
    // The key is cut to the field; a key that fills the field leaves no terminator, and the writer
    // is expected to refuse it.
    std::memcpy(p.key, key.data(), std::min(key.size(), sizeof p.key));
    // At most 128 UTF-16 units; a 128-unit hint fills its field the same way.
    std::copy(hint.begin(), hint.begin() + std::min<size_t>(hint.size(), 128), p.hint);
    return p;
}

// Two seconds of five frames (a JPEG start and numbered bytes) and one audio chunk with a user-data
// record per second.
std::string WriteRecording(const std::string& path, const AVIProtectInfo* protect, bool kdff = false) {
    DiskFileIO file;
    file.SetOutputRules({.inputs = {}, .replace = true});  // made anew for each case
    AVIEnc enc(&file);
    MediaVideoFormat video{kVideoMjpeg, 64, 48, 0};
    MediaCodecInfo codec{{'M', 'J', 'P', 'G'}, {'M', 'J', 'P', 'G'}, 3};
    MediaAudioFormat audio{kAudio16Mono, 8000};
    // Both forms take the same formats and protection; OpenKDFF gives a file whose magic is KDFF
    // in place of RIFF.
    int r = kdff ? enc.OpenKDFF(path, &video, &codec, 5, &audio, protect)
                 : enc.Open(path, &video, &codec, 5, &audio, protect);
    // An empty string means success; otherwise the encoder's error text, or a fixed message for a
    // failed write.
    if (r != 0) return enc.LastError();
    for (int s = 0; s < 2; ++s) {
        for (int f = 0; f < 5; ++f) {
            Bytes jpeg{0xFF, 0xD8};
            // Frame f of second s has 302 + 17 × f bytes, and its payload starts at s × 50 + f.
            // For s = 1 and f = 2 that is 336 bytes: FF D8, then 52 onward.
            for (int i = 0; i < 300 + 17 * f; ++i) jpeg.push_back(static_cast<uint8_t>(s * 50 + f + i));
            MediaFrame frame{};
            frame.formatId = kVideoMjpeg;
            frame.dataSize = static_cast<uint32_t>(jpeg.size());
            // The frame borrows the vector's bytes, which live only until the next iteration.
            frame.buffer = jpeg.data();
            if (enc.WriteVideo(&frame) != 0) return "frame not written";
        }
        Bytes pcm(1000, static_cast<uint8_t>(s + 1));
        // Six head bytes, then 32 payload bytes, 38 in all; the payload differs per second.
        Bytes rec{'U', 'S', 'R', '1', 32, 0};
        for (int i = 0; i < 32; ++i) rec.push_back(static_cast<uint8_t>(100 + s + i));
        MediaPacket packet{};
        packet.length = static_cast<uint32_t>(pcm.size());
        packet.data = pcm.data();
        packet.userData = rec.data();
        packet.userDataLength = static_cast<int32_t>(rec.size());
        if (enc.WriteAudio(&packet) != 0) return "packet not written";
    }
    // The index is written before Close. Close is where protection happens, and its failure shows
    // only through LastError.
    enc.WriteIndex();
    enc.Close();
    return enc.LastError();
}

struct Content {
    uint32_t frames = 0;
    std::vector<Bytes> video;
    std::vector<Bytes> audio;  // data followed by the user data
    // Stays -1 when the file does not open.
    int32_t syncFrame = -1;
};

// What a reader gets out of a file; empty frames when it does not open.
Content ReadBack(const std::string& path) {
    DiskFileIO file;
    AVIDec dec(&file);
    Content c;
    // On failure the empty Content comes back, with frames 0 and no data.
    if (dec.Open(path, 1) != 0) return c;
    c.frames = dec.GetTotalFrames();
    MediaFrame* frame = nullptr;
    while (dec.ReadVideoFrame(&frame)) c.video.emplace_back(frame->buffer, frame->buffer + frame->dataSize);
    dec.FreeVideoFrame(frame);
    MediaPacket* packet = nullptr;
    while (dec.ReadAudio(&packet)) {
        Bytes b(packet->data, packet->data + packet->length);
        // User data is appended to the samples, so equal Content also means equal records.
        if (packet->userData) b.insert(b.end(), packet->userData, packet->userData + packet->userDataLength);
        c.audio.push_back(std::move(b));
    }
    dec.FreeAudio(packet);
    // The sync frame found for frame 7 brings the index into the comparison.
    c.syncFrame = dec.SeekSync(7);
    return c;
}

bool operator==(const Content& a, const Content& b) {
    return a.frames == b.frames && a.video == b.video && a.audio == b.audio && a.syncFrame == b.syncFrame;
}

// Answers of the test hook, and what it was asked with.
struct HookLog {
    std::vector<const char*> answers;
    int calls = 0;
    std::string path;
    bool hadHint = false;
    std::u16string hint;
} g_hook;

// Serves the answers in call order, and a null answer once they run out. It always reports that it
// answered, and keeps the path and hint of the latest call.
bool TestHook(const ProtectedKeyRequest& request, const char** answer) {
    g_hook.path = request.path;
    g_hook.hadHint = request.hint != nullptr;
    // A null hint is stored as empty, so hadHint is what tells a missing hint from an empty one.
    g_hook.hint = request.hint ? request.hint : u"";
    *answer = g_hook.calls < static_cast<int>(g_hook.answers.size()) ? g_hook.answers[g_hook.calls] : nullptr;
    ++g_hook.calls;
    return true;
}

class Protected : public ::testing::Test {
protected:
    void SetUp() override {
        // The password table and the key hook are shared between tests, so each test starts and
        // ends with both empty.
        PasswordTable().Clear();
        SetProtectedKeyHook(nullptr);
        g_hook = HookLog{};
    }
    void TearDown() override {
        PasswordTable().Clear();
        SetProtectedKeyHook(nullptr);
    }
    // A plain twin and a protected copy of the same recording.
    void WriteTwins(bool kdff = false, const std::u16string& hint = u"the usual one") {
        AVIProtectInfo none;  // a block of type 0 writes a plain file
        // Each write replaces the file at its path, so the twins can be rewritten inside a loop.
        ASSERT_EQ(WriteRecording(plain, &none, kdff), "");
        AVIProtectInfo p = Protection(kKey, hint);
        ASSERT_EQ(WriteRecording(locked, &p, kdff), "");
    }
    int Open(const std::string& path) {
        DiskFileIO file;
        AVIDec dec(&file);
        // 0 when the file opened, 1 when it did not.
        return dec.Open(path, 1);
    }
    test::TempDir dir;
    std::string plain = dir.file("plain.avi");
    std::string locked = dir.file("locked.avi");
};

TEST_F(Protected, CopyHasShiftedMagicEncipheredHeaderAndCrypChunk) {
    for (bool kdff : {false, true}) {
        SCOPED_TRACE(kdff ? "KDFF" : "RIFF");
        WriteTwins(kdff);
        Bytes p = test::ReadFileBytes(plain);
        Bytes q = test::ReadFileBytes(locked);
        // The protected copy is the plain file plus one CrypChunk appended at its end, at offset
        // p.size().
        ASSERT_EQ(q.size(), p.size() + sizeof(CrypChunk));
        EXPECT_EQ(std::memcmp(p.data(), kdff ? "KDFF" : "RIFF", 4), 0);
        // Each magic byte is raised by 0x15 modulo 256.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(q[i], static_cast<uint8_t>(p[i] + 0x15)) << i;
        EXPECT_EQ(Slice(q, 4, 4), Slice(p, 4, 4)) << "the size stays plain";
        // The 320 bytes from 8 to 327 are enciphered; everything after them matches the plain
        // file.
        EXPECT_EQ(Slice(q, 8, 320), Cipher(kKey, Slice(p, 8, 320), true));
        EXPECT_EQ(Slice(q, 328, p.size() - 328), Slice(p, 328, p.size() - 328));
        EXPECT_EQ(test::FindFourcc(p, "cryp"), std::string::npos) << "a plain file has no cryp chunk";

        CrypChunk cryp;
        std::memcpy(&cryp, q.data() + p.size(), sizeof cryp);
        EXPECT_EQ(std::memcmp(cryp.id, "cryp", 4), 0);
        // 276 body bytes follow the 8-byte id and size, 284 in all. The type sits at 8, a 16-byte
        // check at 12, and 128 UTF-16 hint units run from 28 to 283.
        EXPECT_EQ(cryp.size, 276u);
        EXPECT_EQ(cryp.type, 1u);
        EXPECT_EQ(std::u16string(cryp.hint), u"the usual one");
        Bytes check = Cipher(kKey, Bytes(cryp.check, cryp.check + 16), false);
        // Once deciphered, the check's last 8 bytes are the bitwise complement of its first 8.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(check[8 + i], static_cast<uint8_t>(~check[i])) << i;
        Bytes q2;
        AVIProtectInfo again = Protection(kKey);
        ASSERT_EQ(WriteRecording(dir.file("again.avi"), &again, kdff), "");
        q2 = test::ReadFileBytes(dir.file("again.avi"));
        // The first 24 bytes cover id, size, type and 12 check bytes; only the check can differ
        // between two writes under one key.
        EXPECT_NE(Slice(q2, p.size(), 24), Slice(q, p.size(), 24)) << "check blocks are random";
    }
}

TEST_F(Protected, WithItsKeyReadsBackFrameForFrameLikeItsPlainTwin) {
    for (bool kdff : {false, true}) {
        SCOPED_TRACE(kdff ? "KDFF" : "RIFF");
        WriteTwins(kdff);
        PasswordTable().Set(locked, kKey);
        Content want = ReadBack(plain);
        ASSERT_EQ(want.frames, 10u);
        ASSERT_EQ(want.audio.size(), 2u);
        // Frames, audio with its records and the sync answer all match the plain twin.
        EXPECT_TRUE(ReadBack(locked) == want);

        DiskFileIO file;
        AVIDec dec(&file);
        ASSERT_EQ(dec.Open(locked, 1), 0);
        // The context shows the unshifted magic, as the plain file has it.
        EXPECT_EQ(std::memcmp(dec.GetContext()->magic, kdff ? "KDFF" : "RIFF", 4), 0);
        std::vector<uint8_t> cryp;
        EXPECT_TRUE(dec.FindChunk(Fourcc("cryp"), &cryp));
        // The cryp chunk is still found by its id, with its 276-byte body.
        EXPECT_EQ(cryp.size(), 276u);
    }
}

TEST_F(Protected, KeysComeFromThePasswordTable) {
    WriteTwins();
    SetProtectedKeyHook(&TestHook);
    // Its own entry.
    PasswordTable().Set(locked, kKey);
    EXPECT_EQ(Open(locked), 0);
    // No entry: the first stored key that fits, which the file's path then keeps.
    PasswordTable().Clear();
    PasswordTable().Set(dir.file("a.avi"), "first wrong key");
    PasswordTable().Set(dir.file("b.avi"), kKey);
    PasswordTable().Set(dir.file("c.avi"), "later wrong key");
    EXPECT_EQ(Open(locked), 0);
    // The key that fitted is now held under the protected file's own path as well.
    EXPECT_EQ(PasswordTable().Lookup(locked), std::string(kKey));
    // The hook is never asked while a table key fits.
    EXPECT_EQ(g_hook.calls, 0);
    // No fitting key and nobody to ask: it fails without asking.
    PasswordTable().Clear();
    PasswordTable().Set(dir.file("a.avi"), "first wrong key");
    SetProtectedKeyHook(nullptr);
    EXPECT_EQ(Open(locked), 1);
    // A failed open adds no entry for the path.
    EXPECT_EQ(PasswordTable().Lookup(locked), std::nullopt);
}

TEST_F(Protected, TheHookIsAskedAtMostFourTimes) {
    WriteTwins();
    const std::string tooLong(200, 'x');
    struct Case {
        const char* what;
        std::vector<const char*> answers;
        const char* heldBefore;
        int opened;
        int calls;
    } cases[] = {
        {"no key given", {nullptr}, nullptr, 1, 1},
        {"right at the third", {"wrong", "also wrong", kKey}, nullptr, 0, 3},
        {"four wrong", {"1", "2", "3", "4", kKey}, nullptr, 1, 4},
        {"empty and oversized answers", {"", tooLong.c_str(), kKey}, nullptr, 0, 3},
        {"wrong key held for the path", {kKey}, "stale key", 0, 1},
    };
    // Each case clears the table and the log and installs the hook anew, so calls count from zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PasswordTable().Clear();
        if (c.heldBefore) PasswordTable().Set(locked, c.heldBefore);
        g_hook = HookLog{};
        g_hook.answers = c.answers;
        SetProtectedKeyHook(&TestHook);
        // In "four wrong", the fifth answer, the right key, is never asked for, because four
        // failures end the open. Empty and oversized answers count as attempts. A wrong key held
        // for the path does not keep the hook from being asked.
        EXPECT_EQ(Open(locked), c.opened);
        EXPECT_EQ(g_hook.calls, c.calls);
        EXPECT_EQ(g_hook.path, locked);
        // Every call carries the path and the hint read from the cryp chunk.
        EXPECT_TRUE(g_hook.hadHint);
        EXPECT_EQ(g_hook.hint, u"the usual one");
        if (c.opened == 0) {
            // The key that opened the file is stored under its path.
            EXPECT_EQ(PasswordTable().Lookup(locked), std::string(kKey));
        }
    }
}

TEST_F(Protected, DamagedCrypChunksGiveNoHint) {
    WriteTwins();
    const Bytes good = test::ReadFileBytes(locked);
    const size_t at = test::ReadFileBytes(plain).size();
    struct Case {
        const char* what;
        void (*spoil)(Bytes& b, size_t at);
    } cases[] = {
        {"hint without its end",
         [](Bytes& b, size_t at) {
             // 'A' units fill all 256 bytes of the hint field, leaving no zero unit to end it.
             for (size_t i = at + 28; i < at + 284; i += 2) b[i] = 'A', b[i + 1] = 0;
         }},
        {"chunk one byte longer",
         [](Bytes& b, size_t at) {
             // The size becomes 277, and one byte is added, so the chunk still reaches the file's
             // end but no longer says 276.
             test::Put32(b, at + 4, 277);
             b.push_back(0);
         }},
        {"chunk one byte shorter",
         [](Bytes& b, size_t at) {
             test::Put32(b, at + 4, 275);
             b.pop_back();
         }},
        {"size beyond the file", [](Bytes& b, size_t at) { test::Put32(b, at + 4, 0xFFFFFFF0u); }},
        {"no chunk", [](Bytes& b, size_t at) { b.resize(at); }},
    };
    SetProtectedKeyHook(&TestHook);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        c.spoil(b, at);
        ASSERT_TRUE(test::WriteFileBytes(locked, b));
        PasswordTable().Clear();
        g_hook = HookLog{};
        g_hook.answers = {kKey};
        // In every case the key from the hook still opens the file; only the hint is withheld.
        EXPECT_EQ(Open(locked), 0) << "the key still opens it";
        EXPECT_EQ(g_hook.calls, 1);
        EXPECT_FALSE(g_hook.hadHint);
    }
}

TEST_F(Protected, MagicDetection) {
    AVIProtectInfo none;
    ASSERT_EQ(WriteRecording(plain, &none), "");
    const Bytes p = test::ReadFileBytes(plain);
    // Each shifted and enciphered copy below must read back exactly like this.
    const Content want = ReadBack(plain);
    // The right key is already held, so the hook must never be asked.
    PasswordTable().Set(locked, kKey);
    SetProtectedKeyHook(&TestHook);
    struct Case {
        const char* what;
        uint8_t shift[4];
        uint32_t enciphered;  // bytes behind the first 8
        bool opens;
    } cases[] = {
        {"shift 5: a window of 64 bytes", {5, 5, 5, 5}, 64, true},
        {"shift 0x15", {0x15, 0x15, 0x15, 0x15}, 320, true},
        {"shift 0x1d: 448 bytes", {0x1d, 0x1d, 0x1d, 0x1d}, 448, true},
        {"shift 4 is not 1 modulo 4", {4, 4, 4, 4}, 64, false},
        {"unequal shifts", {5, 5, 5, 6}, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes q = p;
        // Each magic byte is raised by its own shift, modulo 256.
        for (int i = 0; i < 4; ++i) q[i] = static_cast<uint8_t>(q[i] + c.shift[i]);
        // The shifts that open, 5, 0x15 and 0x1d, are all 1 modulo 4. Their enciphered length is
        // (shift − 1) / 4 × 64 bytes: 5 gives 64, 0x15 gives 320, 0x1d gives 448.
        Bytes enc = Cipher(kKey, Slice(p, 8, c.enciphered), true);
        std::copy(enc.begin(), enc.end(), q.begin() + 8);
        ASSERT_TRUE(test::WriteFileBytes(locked, q));
        g_hook.calls = 0;
        if (c.opens) EXPECT_TRUE(ReadBack(locked) == want);
        else EXPECT_EQ(Open(locked), 1);
        EXPECT_EQ(g_hook.calls, 0);
    }
}

TEST_F(Protected, WriterRefusesBlocksItCannotHonour) {
    AVIProtectInfo otherType = Protection(kKey);
    // Type 2 is not a cipher the writer takes.
    otherType.type = 2;
    AVIProtectInfo emptyKey = Protection("");
    AVIProtectInfo fullKey = Protection(std::string(64, 'k'));  // no room for the end
    AVIProtectInfo fullHint = Protection(kKey, std::u16string(128, u'h'));
    for (const AVIProtectInfo* p : {&otherType, &emptyKey, &fullKey, &fullHint}) {
        EXPECT_NE(WriteRecording(locked, p), "");
        EXPECT_TRUE(test::ReadFileBytes(locked).empty()) << "nothing written";
    }
    // The longest key and hint the fields hold.
    const std::string longest(63, 'k');
    // 63 key bytes and 127 hint units leave room for each field's terminator.
    AVIProtectInfo p = Protection(longest, std::u16string(127, u'h'));
    ASSERT_EQ(WriteRecording(locked, &p), "");
    PasswordTable().Set(locked, longest);
    // The longest key opens the file through the table.
    EXPECT_EQ(ReadBack(locked).frames, 10u);
}

TEST_F(Protected, FilesWithoutRoomForTheRangeStayPlain) {
    AVIProtectInfo p = Protection(kKey);
    MediaAudioFormat audio{kAudio16Mono, 8000};
    MediaVideoFormat noVideo{};
    // Sound only, one packet of 16 bytes: the file ends before 8 + 320 bytes.
    {
        DiskFileIO file;
        AVIEnc enc(&file);
        // No video format and no codec info make a sound-only file.
        ASSERT_EQ(enc.Open(locked, &noVideo, nullptr, 5, &audio, &p), 0);
        Bytes pcm(16, 1);
        MediaPacket packet{};
        packet.length = 16;
        packet.data = pcm.data();
        ASSERT_EQ(enc.WriteAudio(&packet), 0);
        enc.Close();
        EXPECT_NE(enc.LastError(), "") << "the caller learns that the file is not protected";
    }
    Bytes b = test::ReadFileBytes(locked);
    // Still RIFF and with no cryp chunk: the writer left the file plain.
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    EXPECT_EQ(test::FindFourcc(b, "cryp"), std::string::npos);
    // No chunk written at all: nothing to protect, and no complaint.
    {
        DiskFileIO file;
        // The path already holds the first file, so it is replaced.
        file.SetOutputRules({.inputs = {}, .replace = true});
        AVIEnc enc(&file);
        ASSERT_EQ(enc.Open(locked, &noVideo, nullptr, 5, &audio, &p), 0);
        enc.Close();
        EXPECT_EQ(enc.LastError(), "");
    }
    b = test::ReadFileBytes(locked);
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    EXPECT_EQ(test::FindFourcc(b, "cryp"), std::string::npos);
}

}  // namespace
}  // namespace kd
