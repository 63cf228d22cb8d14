#pragma once
// RC5 over 32-bit words, in the form that protected recordings use: 8 rounds, electronic code
// book over 8-byte blocks, and a key schedule of its own (see SetKey). Existing protected files
// depend on every detail of that schedule.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/cipher/CryptoI.h"

namespace kd {

// The RC5 core over 32-bit words with r rounds: key loading, key expansion and the block
// operations on a pair of words. RC5 below builds its schedule from these.
namespace rc5 {

constexpr uint32_t kP = 0xB7E15163;
constexpr uint32_t kQ = 0x9E3779B9;

// L[0..words-1] from the key bytes: L[i / 4] := rotl(L[i / 4], 8) + key[i] for i from
// length - 1 down to 0. Needs words >= ceil(length / 4).
std::vector<uint32_t> LoadKeyWords(const uint8_t* key, size_t length, size_t words);
// The table S of 2r + 2 words, mixed with the key words 3 * max(c, 2r + 2) times (L changes
// in the course). Needs at least one key word.
std::vector<uint32_t> ExpandKey(std::vector<uint32_t>& keyWords, int rounds);
// The published schedule of a byte key: max(1, ceil(length / 4)) key words.
std::vector<uint32_t> PublishedSchedule(const uint8_t* key, size_t length, int rounds);

void EncipherBlock(const uint32_t* table, int rounds, uint32_t* a, uint32_t* b);
void DecipherBlock(const uint32_t* table, int rounds, uint32_t* a, uint32_t* b);

}  // namespace rc5

class RC5 final : public CryptoI {
public:
    static constexpr int kType = kCipherRC5;
    // The key text field: keys are 1 to 127 characters.
    static constexpr size_t kKeyField = 128;
    static constexpr size_t kMaxKeyLength = kKeyField - 1;
    static constexpr int kRounds = 8;

    RC5() = default;
    ~RC5();
    RC5(const RC5&) = delete;
    RC5& operator=(const RC5&) = delete;

    // The schedule of the key text of b characters: c = floor(8b / 32), plus 1 when b is not a
    // multiple of 32, key words; the key bytes are the characters after the first followed by a
    // zero byte (so the first character does not count).
    bool SetKey(const char* key) override;
    const char* GetKey() const override { return m_keyText; }
    void Reset() override;
    uint32_t Encrypt(const uint8_t* in, uint32_t count, uint8_t* out) override;
    uint32_t Decrypt(const uint8_t* in, uint32_t count, uint8_t* out) override;
    int Type() const override { return kType; }

private:
    void Schedule();
    void Forget();

    size_t m_keyLength = 0;  // b
    size_t m_keyWords = 0;   // c
    char m_keyText[kKeyField] = {};
    std::vector<uint8_t> m_keyBytes;  // K
    std::vector<uint32_t> m_L;        // key words
    std::vector<uint32_t> m_S;        // expanded table, 2 * kRounds + 2 words
    bool m_ready = false;
};

}  // namespace kd
