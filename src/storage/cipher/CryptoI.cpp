/*
 * Makes the check block of the "cryp" chunk from eight secure random bytes and their complement,
 * enciphered with a cipher that holds the file's key.
 */
#include "storage/cipher/CryptoI.h"

#include <cstring>

#include "platform/system/SecureRandom.h"

namespace kd {

bool MakeCheckBlock(CryptoI& cipher, uint8_t (&block)[kCheckBlockSize]) {
    std::memset(block, 0, sizeof block);
    cipher.Reset();
    uint8_t plain[kCheckBlockSize];
    if (!platform::SecureRandomBytes(plain, 8)) return false;
    // The second half is the bitwise complement of the first: random 0x0F gives 0xF0, a relation
    // that can be tested after deciphering.
    for (int i = 0; i < 8; ++i) plain[8 + i] = static_cast<uint8_t>(~plain[i]);
    bool done = cipher.Encrypt(plain, kCheckBlockSize, block) == kCheckBlockSize;
    // A short count, such as 0 when the cipher has no key, counts as failure and leaves the block
    // all zero.
    if (!done) std::memset(block, 0, sizeof block);
    std::memset(plain, 0, sizeof plain);
    return done;
}

}  // namespace kd
