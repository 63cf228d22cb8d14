/*
 * Finds the key of a protected recording and prepares the reader to serve its start as plain
 * bytes. OpenProtectedFile detects the magic and reads the first enciphered block, the file's
 * bytes 8 to 15. It then tries keys against that block through KeyFits in this order: the password
 * table's entry for the path, then each stored key, then answers from the hook installed
 * process-wide. The key that fits is recorded in the table and set as the reader's cipher. The
 * plain window is loaded, and its first 8 bytes are replaced with the detected magic and the
 * file's own bytes 4 to 7.
 */
#include "storage/container/ProtectedRecording.h"

#include <atomic>
#include <cstring>
#include <optional>

#include "storage/cipher/AVIProtectInfo.h"
#include "storage/cipher/CryptoI.h"
#include "storage/cipher/PWDInfo.h"
#include "storage/cipher/RC5.h"
#include "storage/container/FileIOInstance.h"

namespace kd {

namespace {

// Atomic, so SetProtectedKeyHook may swap the hook while another thread is opening a file.
std::atomic<ProtectedKeyHook> g_keyHook{nullptr};

// The plain bytes 8 to 15 of every recording: form type "AVI " and the "LIST" of hdrl.
constexpr char kPlainBlock[8] = {'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'};

// Whether the key deciphers the file's first enciphered block to its plain bytes. Leaves the key
// set in the reader's cipher.
bool KeyFits(FileIOInstance& reader, const std::string& key, const uint8_t (&block)[8]) {
    if (!reader.SetCipher(kCipherRC5, key.c_str())) return false;
    CryptoI* cipher = reader.GetCipher();
    uint8_t plain[8];
    // Reset before each try, so no state from an earlier key's decryption carries into this
    // comparison.
    cipher->Reset();
    return cipher->Decrypt(block, sizeof block, plain) == sizeof plain &&
           std::memcmp(plain, kPlainBlock, sizeof plain) == 0;
}

}  // namespace

ProtectedKeyHook SetProtectedKeyHook(ProtectedKeyHook hook) { return g_keyHook.exchange(hook); }

bool OpenProtectedFile(FileIOInstance& reader, const std::string& path, const uint8_t head[12],
                       const CrypChunkFinder& findCryp, std::string* why) {
    auto fail = [why](const char* text) {
        *why = text;
        return false;
    };
    char magic[4];
    uint8_t shift = 0;
    if (!DetectProtectedMagic(head, magic, &shift)) return fail("not a recording (unknown magic or form type)");
    const uint32_t range = ProtectedRangeSize(shift);

    uint8_t block[8];
    if (reader.Seek(8, 0) != 8 || reader.Read(block, sizeof block) != sizeof block)
        return fail("protected header not readable");

    PWDTable& table = PasswordTable();
    const std::optional<std::string> held = table.Lookup(path);
    // Setting the cipher with no key only checks that the reader can decipher at all, before any
    // key is tried.
    if (!reader.SetCipher(kCipherRC5, nullptr)) return fail("no cipher for a protected file");
    std::optional<std::string> key = held;
    if (!key) {
        // The first stored key that deciphers the block to "AVI LIST" is taken and saved as this
        // path's entry, so the next open finds it directly.
        for (const std::string& stored : table.Keys()) {
            if (KeyFits(reader, stored, block)) {
                key = stored;
                table.Set(path, stored);
                break;
            }
        }
    }

    std::vector<uint8_t> cryp;
    std::u16string hint;
    const bool hasHint = findCryp && findCryp(&cryp) && CrypChunkHint(cryp, &hint);

    // answers counts only hook calls that returned true. The table's key is tested first, and each
    // answer is tested on the next pass, so four answers still get their own test.
    for (int answers = 0;;) {
        if (key && KeyFits(reader, *key, block)) break;
        if (answers == kMaxKeyAnswers) return fail("protected file: key refused");
        const ProtectedKeyHook hook = g_keyHook.load();
        const ProtectedKeyRequest request{path.c_str(), hasHint ? hint.c_str() : nullptr};
        const char* answer = nullptr;
        if (!hook || !hook(request, &answer))
            return fail(key ? "protected file: the key does not fit" : "protected file: no key for it");
        ++answers;
        if (!answer) return fail("protected file: no key given");
        // A text that fills the cipher's key field is no key it takes.
        key = std::string(answer, strnlen(answer, RC5::kKeyField));
    }

    // The table is rewritten only when the key that fits differs from the entry the table held for
    // this path.
    if (held != key) table.Set(path, *key);
    if (!reader.SetCipher(kCipherRC5, key->c_str()) || reader.LoadPlainWindow(0, range, 8) != range)
        return fail("protected header not readable");
    uint8_t* window = reader.GetPlainWindow();
    std::memcpy(window, magic, 4);
    std::memcpy(window + 4, head + 4, 4);
    return true;
}

}  // namespace kd
