/*
 * Tests the RC5 cipher, both its low-level block functions and the RC5 object built on them. The
 * first test runs published RC5-32/12/16 vectors through PublishedSchedule, EncipherBlock and
 * DecipherBlock. The other tests drive the RC5 object: SetKey must succeed before Encrypt or
 * Decrypt touch any data, and both then work block by block on whole 8-byte blocks, in place or
 * into a separate buffer. Fixed ciphertexts pin the variant key schedule, and further tests cover
 * the key-length limits, the rc5_new/rc5_delete factory and MakeCheckBlock.
 */
#include "storage/cipher/RC5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kd {
namespace {

// Lowercase hex with two digits per byte, high nibble first, so byte 0x4f becomes "4f".
std::string Hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += {digits[p[i] >> 4], digits[p[i] & 15]};
    return s;
}

// The i-th character is first + i mod span, so Ascii(3, 0x61, 2) gives "aba".
std::string Ascii(size_t n, int first, int span) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(first + static_cast<int>(i) % span));
    return s;
}

// Rivest's RC5-32/12/16 vectors: each key and plaintext come from the previous ciphertext.
TEST(RC5Core, MatchesPublishedVectors) {
    struct Vector {
        const char* key;
        uint32_t pt[2];
        uint32_t ct[2];
    } vectors[] = {
        {"00000000000000000000000000000000", {0x00000000, 0x00000000}, {0xEEDBA521, 0x6D8F4B15}},
        {"915F4619BE41B2516355A50110A9CE91", {0xEEDBA521, 0x6D8F4B15}, {0xAC13C0F7, 0x52892B5B}},
        {"783348E75AEB0F2FD7B169BB8DC16787", {0xAC13C0F7, 0x52892B5B}, {0xB7B3422F, 0x92FC6903}},
        {"DC49DB1375A5584F6485B413B5F12BAF", {0xB7B3422F, 0x92FC6903}, {0xB278C165, 0xCC97D184}},
        {"5269F149D41BA0152497574D7F153125", {0xB278C165, 0xCC97D184}, {0x15E444EB, 0x249831DA}},
    };
    for (const Vector& v : vectors) {
        uint8_t key[16];
        // Each key is 32 hex characters, read two at a time into 16 bytes.
        for (int i = 0; i < 16; ++i)
            key[i] = static_cast<uint8_t>(std::stoul(std::string(v.key + 2 * i, 2), nullptr, 16));
        std::vector<uint32_t> S = rc5::PublishedSchedule(key, 16, 12);
        // A 12-round schedule holds 2 * (12 + 1) = 26 words.
        ASSERT_EQ(S.size(), 26u);
        uint32_t a = v.pt[0], b = v.pt[1];
        rc5::EncipherBlock(S.data(), 12, &a, &b);
        EXPECT_EQ(a, v.ct[0]) << v.key;
        EXPECT_EQ(b, v.ct[1]) << v.key;
        // Deciphering the ciphertext in place must give back the plaintext of the same vector.
        rc5::DecipherBlock(S.data(), 12, &a, &b);
        EXPECT_EQ(a, v.pt[0]);
        EXPECT_EQ(b, v.pt[1]);
    }
}

// The schedule of protected files, pinned: one 8-byte block 00..07 under keys whose lengths
// cross the key-word boundaries (c = 1, 2, 8, 9, 32) and one with bytes above 0x7F.
TEST(RC5, VariantScheduleVectors) {
    struct Case {
        std::string key;
        const char* cipher;
    } cases[] = {
        {"k", "4fd08b09b84e81bc"},
        {"ab", "9640aba903745f3f"},
        {"abcd", "c97a610d76105757"},  // c = 2: one word more than the published schedule
        {"abcde", "ad8e3f73f64da420"},
        {"x\xe9\xff", "94c55a1e13ae8efa"},
        {Ascii(31, 0x21, 95), "4e61ab7abca3b564"},
        {Ascii(32, 0x21, 95), "b10ea5e46a4d03b7"},  // c = 8
        {Ascii(33, 0x21, 95), "a66e1ba20eba94a9"},
        {Ascii(127, 0x20, 95), "f5d49204fca89431"},
    };
    for (const Case& c : cases) {
        RC5 rc5;
        ASSERT_TRUE(rc5.SetKey(c.key.c_str())) << c.key.size();
        uint8_t block[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        // Encrypt returns the number of bytes it processed, here one full block.
        ASSERT_EQ(rc5.Encrypt(block, 8, block), 8u);
        EXPECT_EQ(Hex(block, 8), c.cipher) << "key of " << c.key.size() << " characters";
    }
}

TEST(RC5, RoundTripsHeaderRangeInPlaceAndApart) {
    uint8_t plain[320];
    for (int i = 0; i < 320; ++i) plain[i] = static_cast<uint8_t>(i * 7 + 3);
    RC5 rc5;
    ASSERT_TRUE(rc5.SetKey("secret"));
    uint8_t apart[320];
    // 320 bytes is 40 whole blocks, so every byte is enciphered into the separate buffer.
    ASSERT_EQ(rc5.Encrypt(plain, 320, apart), 320u);
    EXPECT_NE(std::memcmp(plain, apart, 320), 0);
    uint8_t inPlace[320];
    std::memcpy(inPlace, plain, 320);
    // Enciphering in place must give exactly the bytes that were written apart.
    ASSERT_EQ(rc5.Encrypt(inPlace, 320, inPlace), 320u);
    EXPECT_EQ(std::memcmp(inPlace, apart, 320), 0);
    // Code book: equal plain blocks give equal cipher blocks.
    uint8_t zeros[16] = {};
    // Both zero blocks are enciphered on their own, so the two halves of the output must match.
    rc5.Encrypt(zeros, 16, zeros);
    EXPECT_EQ(Hex(zeros, 8), "d5322d9371a22b58");
    EXPECT_EQ(std::memcmp(zeros, zeros + 8, 8), 0);

    RC5 other;  // a second object with the same key deciphers it
    ASSERT_TRUE(other.SetKey("secret"));
    ASSERT_EQ(other.Decrypt(inPlace, 320, inPlace), 320u);
    EXPECT_EQ(std::memcmp(inPlace, plain, 320), 0);
    // The second decrypt still returns 320 after Reset, so Reset leaves a set key usable.
    other.Reset();
    ASSERT_EQ(other.Decrypt(apart, 320, apart), 320u);
    EXPECT_EQ(std::memcmp(apart, plain, 320), 0);
}

// Keys that differ only in their first character encipher alike, while a change in the last
// character gives a different result.
TEST(RC5, FirstCharacterDoesNotCount) {
    RC5 a, b, c;
    ASSERT_TRUE(a.SetKey("Apassword"));
    ASSERT_TRUE(b.SetKey("zpassword"));
    ASSERT_TRUE(c.SetKey("Apasswore"));
    uint8_t ba[8] = {1, 2, 3, 4, 5, 6, 7, 8}, bb[8], bc[8];
    std::memcpy(bb, ba, 8);
    std::memcpy(bc, ba, 8);
    a.Encrypt(ba, 8, ba);
    b.Encrypt(bb, 8, bb);
    c.Encrypt(bc, 8, bc);
    EXPECT_EQ(std::memcmp(ba, bb, 8), 0);
    EXPECT_NE(std::memcmp(ba, bc, 8), 0);
}

TEST(RC5, ReportsOnlyWholeBlocksAndNothingWithoutKey) {
    RC5 rc5;
    uint8_t buf[21];
    std::memset(buf, 0xAB, sizeof buf);
    // Without a key, both calls return 0 and the loop below checks that every byte is still 0xAB.
    EXPECT_EQ(rc5.Encrypt(buf, 16, buf), 0u);  // no key yet
    EXPECT_EQ(rc5.Decrypt(buf, 16, buf), 0u);
    for (uint8_t byte : buf) ASSERT_EQ(byte, 0xAB);

    ASSERT_TRUE(rc5.SetKey("key"));
    // Seven bytes make less than one block, so nothing is enciphered.
    EXPECT_EQ(rc5.Encrypt(buf, 7, buf), 0u);
    for (uint8_t byte : buf) ASSERT_EQ(byte, 0xAB);
    // 21 bytes: two blocks done, the last 5 bytes left as they were.
    uint8_t out[21];
    std::memset(out, 0x11, sizeof out);
    // 21 bytes hold two 8-byte blocks: 16 bytes are written, and out[16..20] keep their 0x11.
    EXPECT_EQ(rc5.Encrypt(buf, 21, out), 16u);
    for (int i = 16; i < 21; ++i) EXPECT_EQ(out[i], 0x11);
    EXPECT_EQ(rc5.Decrypt(out, 21, out), 16u);
    // Only the first 16 bytes round-trip back to 0xAB.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 0xAB);
}

TEST(RC5, RefusesKeysOutsideTheKeyField) {
    std::string longest(RC5::kMaxKeyLength, 'k');
    std::string tooLong(RC5::kMaxKeyLength + 1, 'k');
    std::string farTooLong(4096, 'k');
    RC5 rc5;
    EXPECT_TRUE(rc5.SetKey(longest.c_str()));
    EXPECT_EQ(std::string(rc5.GetKey()), longest);
    // Null, empty, one byte over kMaxKeyLength and 4096 bytes are each refused after a good key
    // was set.
    for (const char* bad : {static_cast<const char*>(nullptr), "", tooLong.c_str(), farTooLong.c_str()}) {
        ASSERT_TRUE(rc5.SetKey("good"));
        EXPECT_FALSE(rc5.SetKey(bad));
        // A refused key leaves no key behind, not the previous one.
        EXPECT_STREQ(rc5.GetKey(), "");
        uint8_t block[8] = {};
        EXPECT_EQ(rc5.Encrypt(block, 8, block), 0u);
        // Reset after a refused key still leaves nothing to encipher with.
        rc5.Reset();
        EXPECT_EQ(rc5.Encrypt(block, 8, block), 0u);
    }
}

TEST(RC5, FactoryMakesOnlyTypeOne) {
    EXPECT_EQ(rc5_new(0), nullptr);
    EXPECT_EQ(rc5_new(2), nullptr);
    EXPECT_FALSE(rc5_delete(nullptr));
    // kCipherRC5 must give type 1; any other type number gives null.
    CryptoPtr cipher(rc5_new(kCipherRC5));
    ASSERT_NE(cipher, nullptr);
    EXPECT_EQ(cipher->Type(), 1);
    EXPECT_STREQ(cipher->GetKey(), "");
    EXPECT_TRUE(cipher->SetKey("abc"));
    EXPECT_STREQ(cipher->GetKey(), "abc");
    // Passing back the pointer to its own stored key text must still succeed and keep "abc".
    EXPECT_TRUE(cipher->SetKey(cipher->GetKey()));  // its own stored text
    EXPECT_STREQ(cipher->GetKey(), "abc");
    // release gives up the pointer so that rc5_delete is the call that receives it.
    EXPECT_TRUE(rc5_delete(cipher.release()));
}

TEST(RC5, CheckBlockIsRandomAndEnciphered) {
    RC5 noKey;
    uint8_t block[kCheckBlockSize];
    // With no key set, no check block can be made.
    EXPECT_FALSE(MakeCheckBlock(noKey, block));

    RC5 rc5;
    ASSERT_TRUE(rc5.SetKey("secret"));
    uint8_t first[kCheckBlockSize], second[kCheckBlockSize];
    ASSERT_TRUE(MakeCheckBlock(rc5, first));
    ASSERT_TRUE(MakeCheckBlock(rc5, second));
    // Two blocks made under the same key differ, so their content is random.
    EXPECT_NE(std::memcmp(first, second, kCheckBlockSize), 0);
    ASSERT_EQ(rc5.Decrypt(first, kCheckBlockSize, first), kCheckBlockSize);
    // After deciphering, bytes 8 to 15 must be the bitwise complement of bytes 0 to 7.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(first[8 + i], static_cast<uint8_t>(~first[i]));
}

}  // namespace
}  // namespace kd
