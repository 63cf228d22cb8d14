#pragma once
// Opening a protected recording for reading: the key is taken from the password table (the
// file's own entry, else the first stored key that fits), else asked for through the key hook,
// at most kMaxKeyAnswers times. The hook is the storage's one way up: whoever answers for keys
// (the engine plugs its event-callback registry in here) installs it; without one, a file with
// no known key does not open. Keys are never logged.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kd {

class FileIOInstance;

// What the hook is asked with; valid until it returns.
struct ProtectedKeyRequest {
    const char* path;      // the recording's path (UTF-8)
    const char16_t* hint;  // zero-ended hint of the file's "cryp" chunk, or null
};

// Asks for the key of a protected recording. False when nobody can be asked; otherwise *answer
// is a zero-ended key text (read at once, before the next call) or null for no key.
using ProtectedKeyHook = bool (*)(const ProtectedKeyRequest& request, const char** answer);

// Installs the hook (null removes it); returns the one it replaces. Any thread.
ProtectedKeyHook SetProtectedKeyHook(ProtectedKeyHook hook);

// Answers asked for before a protected file is given up.
constexpr int kMaxKeyAnswers = 4;

// Reads the file's "cryp" chunk data into *data; false when it has none.
using CrypChunkFinder = std::function<bool(std::vector<uint8_t>* data)>;

// Makes a protected file open in the reader readable as plain: finds its key, sets the reader's
// cipher and loads the plain window over the magic and the enciphered range. head holds the
// file's first 12 bytes. False with the reason in *why when the file is not protected, the
// reader has no cipher or no key fits.
bool OpenProtectedFile(FileIOInstance& reader, const std::string& path, const uint8_t head[12],
                       const CrypChunkFinder& findCryp, std::string* why);

}  // namespace kd
