#pragma once
// The file cipher interface of protected recordings. Objects come from rc5_new and are destroyed
// with rc5_delete (RC5.h); the interface itself cannot be deleted through.
#include <cstdint>
#include <memory>

namespace kd {

class CryptoI {
public:
    // Takes a copy of the zero-ended key text and runs the key schedule. False when the key is
    // refused (null, empty or too long); the object then has no key.
    virtual bool SetKey(const char* key) = 0;
    // The key text as set; empty when there is none.
    virtual const char* GetKey() const = 0;
    // Runs the key schedule again from the stored text (nothing when no key is set).
    virtual void Reset() = 0;
    // Enciphers (deciphers) the whole 8-byte blocks of count bytes, each on its own, input block
    // k to output block k; input and output may be the same buffer. Returns the bytes done: 0
    // when count is below 8 or no key is set, else count rounded down to whole blocks. Bytes
    // of a last partial block are left as they are in the output.
    virtual uint32_t Encrypt(const uint8_t* in, uint32_t count, uint8_t* out) = 0;
    virtual uint32_t Decrypt(const uint8_t* in, uint32_t count, uint8_t* out) = 0;
    // The cipher type: 1 (RC5) is the only one.
    virtual int Type() const = 0;

protected:
    ~CryptoI() = default;
};

// Cipher types as stored in files.
constexpr int kCipherNone = 0;
constexpr int kCipherRC5 = 1;

// Size of the check block of a protected file's "cryp" chunk.
constexpr uint32_t kCheckBlockSize = 16;

// Builds the check block: 8 bytes from the system's secure generator followed by their
// complement, all 16 enciphered with the cipher after its Reset. False when the cipher has no
// key or no random bytes could be had; the block is then zero.
bool MakeCheckBlock(CryptoI& cipher, uint8_t (&block)[kCheckBlockSize]);

// A new cipher of the type without a key (RC5 for type 1); null for any other type.
CryptoI* rc5_new(int type);
// Destroys a cipher made by rc5_new; false for null or an object of another kind.
bool rc5_delete(CryptoI* cipher);

// Owner of a cipher object that destroys it through rc5_delete.
struct CryptoDeleter {
    void operator()(CryptoI* cipher) const { rc5_delete(cipher); }
};
using CryptoPtr = std::unique_ptr<CryptoI, CryptoDeleter>;

}  // namespace kd
