/*
 * Implements RC5 with 8 rounds over 32-bit words as the file cipher. SetKey keeps the key text,
 * and Schedule turns it into key bytes, key words L and table S through rc5::LoadKeyWords and
 * rc5::ExpandKey. Encrypt and Decrypt handle each 8-byte block on its own, as two little-endian
 * words. Forget wipes all key material; SetKey calls it before taking a key and the destructor
 * calls it at the end. rc5_new and rc5_delete create and destroy the objects behind CryptoI.
 */
#include "storage/cipher/RC5.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/system/SecureZero.h"

namespace kd {

namespace rc5 {

std::vector<uint32_t> LoadKeyWords(const uint8_t* key, size_t length, size_t words) {
    std::vector<uint32_t> L(words, 0);
    // Bytes are loaded from the last one down, so key[0] ends as the lowest byte of its word: 01
    // 02 03 04 gives L[0] = 0x04030201.
    for (size_t i = length; i-- > 0;) L[i / 4] = std::rotl(L[i / 4], 8) + key[i];
    return L;
}

std::vector<uint32_t> ExpandKey(std::vector<uint32_t>& keyWords, int rounds) {
    // With no key words, the mixing loop below would take a modulo by zero, so one zero word is
    // put in.
    if (keyWords.empty()) keyWords.assign(1, 0);
    const size_t c = keyWords.size();
    const size_t t = 2 * static_cast<size_t>(rounds) + 2;
    std::vector<uint32_t> S(t);
    S[0] = kP;
    for (size_t k = 1; k < t; ++k) S[k] = S[k - 1] + kQ;
    uint32_t a = 0, b = 0;
    size_t i = 0, j = 0;
    // For 8 rounds, t = 18, so a 3-word key is mixed 3 * 18 = 54 times.
    for (size_t n = 3 * std::max(c, t); n > 0; --n) {
        a = S[j] = std::rotl(S[j] + a + b, 3);
        // The rotation count comes from the low 5 bits of a + b, so it lies in 0 to 31.
        b = keyWords[i] = std::rotl(keyWords[i] + a + b, static_cast<int>((a + b) & 31));
        i = (i + 1) % c;
        j = (j + 1) % t;
    }
    return S;
}

std::vector<uint32_t> PublishedSchedule(const uint8_t* key, size_t length, int rounds) {
    std::vector<uint32_t> L = LoadKeyWords(key, length, std::max<size_t>(1, (length + 3) / 4));
    return ExpandKey(L, rounds);
}

void EncipherBlock(const uint32_t* S, int rounds, uint32_t* a, uint32_t* b) {
    // Both words take a table word before the rounds; DecipherBlock removes these two words last.
    uint32_t A = *a + S[0];
    uint32_t B = *b + S[1];
    for (int k = 1; k <= rounds; ++k) {
        A = std::rotl(A ^ B, static_cast<int>(B & 31)) + S[2 * k];
        B = std::rotl(B ^ A, static_cast<int>(A & 31)) + S[2 * k + 1];
    }
    *a = A;
    *b = B;
}

void DecipherBlock(const uint32_t* S, int rounds, uint32_t* a, uint32_t* b) {
    uint32_t A = *a;
    uint32_t B = *b;
    for (int k = rounds; k >= 1; --k) {
        // The rounds are undone in reverse order: subtract the table word, rotate right by the
        // other word's low 5 bits, then undo the XOR.
        B = std::rotr(B - S[2 * k + 1], static_cast<int>(A & 31)) ^ A;
        A = std::rotr(A - S[2 * k], static_cast<int>(B & 31)) ^ B;
    }
    *b = B - S[1];
    *a = A - S[0];
}

}  // namespace rc5

namespace {

uint32_t LoadLE(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void StoreLE(uint32_t v, uint8_t* p) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

template <typename T>
void Wipe(std::vector<T>& v) {
    // clear() alone would leave the old key words in the vector's memory, so the storage is zeroed
    // first.
    if (!v.empty()) platform::SecureZero(v.data(), v.size() * sizeof(T));
    v.clear();
}

using BlockFn = void (*)(const uint32_t*, int, uint32_t*, uint32_t*);

uint32_t RunBlocks(BlockFn fn, const std::vector<uint32_t>& S, int rounds, const uint8_t* in, uint32_t count,
                   uint8_t* out) {
    // The count is rounded down to whole blocks: 21 gives 16, and the last 5 output bytes are not
    // touched.
    const uint32_t done = count & ~uint32_t{7};
    for (uint32_t off = 0; off < done; off += 8) {
        uint32_t a = LoadLE(in + off);
        uint32_t b = LoadLE(in + off + 4);
        fn(S.data(), rounds, &a, &b);
        StoreLE(a, out + off);
        StoreLE(b, out + off + 4);
    }
    return done;
}

}  // namespace

RC5::~RC5() { Forget(); }

void RC5::Forget() {
    platform::SecureZero(m_keyText, sizeof m_keyText);
    m_keyLength = 0;
    m_keyWords = 0;
    Wipe(m_keyBytes);
    Wipe(m_L);
    Wipe(m_S);
    m_ready = false;
}

bool RC5::SetKey(const char* key) {
    // An empty key leaves no key word to mix; a longer one does not fit the key field.
    const size_t length = key != nullptr ? strnlen(key, kKeyField) : 0;
    // A 128-character string gives strnlen 128, which is above 127, so it is refused; any refusal
    // also drops the old key.
    if (length == 0 || length > kMaxKeyLength) {
        Forget();
        return false;
    }
    char text[kKeyField] = {};  // the key may be our own GetKey()
    std::memcpy(text, key, length);
    // The local copy matters here: when key points at m_keyText, Forget would zero it before it
    // could be copied.
    Forget();
    std::memcpy(m_keyText, text, length);
    platform::SecureZero(text, sizeof text);
    Schedule();
    return true;
}

void RC5::Reset() {
    // Without a key there is nothing to schedule, and the cipher stays unusable.
    if (m_ready) Schedule();
}

void RC5::Schedule() {
    const size_t b = std::strlen(m_keyText);
    m_keyLength = b;
    // For b = 5 characters, c = 40 / 32 + 1 = 2 words. For b = 4, c = 1 + 1 = 2, one more word
    // than the published schedule's ceil(4 / 4) = 1. In every case c is at least ceil(b / 4),
    // which LoadKeyWords requires.
    m_keyWords = 8 * b / 32 + (b % 32 != 0 ? 1 : 0);
    // The first character is skipped and a zero byte takes the last place.
    Wipe(m_keyBytes);
    m_keyBytes.resize(b);
    // The key "abc" gives the key bytes 'b', 'c', 0. SetKey guarantees b >= 1, so b - 1 is a valid
    // index.
    for (size_t i = 0; i + 1 < b; ++i) m_keyBytes[i] = static_cast<uint8_t>(m_keyText[i + 1]);
    m_keyBytes[b - 1] = 0;
    Wipe(m_L);
    Wipe(m_S);
    m_L = rc5::LoadKeyWords(m_keyBytes.data(), b, m_keyWords);
    m_S = rc5::ExpandKey(m_L, kRounds);
    m_ready = true;
}

uint32_t RC5::Encrypt(const uint8_t* in, uint32_t count, uint8_t* out) {
    // Both directions refuse short counts and a cipher without a key by returning 0 and writing
    // nothing.
    if (!m_ready || count < 8) return 0;
    return RunBlocks(rc5::EncipherBlock, m_S, kRounds, in, count, out);
}

uint32_t RC5::Decrypt(const uint8_t* in, uint32_t count, uint8_t* out) {
    if (!m_ready || count < 8) return 0;
    return RunBlocks(rc5::DecipherBlock, m_S, kRounds, in, count, out);
}

CryptoI* rc5_new(int type) {
    if (type != kCipherRC5) return nullptr;
    return new RC5();
}

bool rc5_delete(CryptoI* cipher) {
    if (cipher == nullptr || cipher->Type() != kCipherRC5) return false;
    // Type() alone does not prove the class: another implementation could report type 1, and the
    // dynamic_cast keeps such an object from being deleted as an RC5.
    auto* rc5 = dynamic_cast<RC5*>(cipher);
    if (rc5 == nullptr) return false;
    delete rc5;
    return true;
}

}  // namespace kd
