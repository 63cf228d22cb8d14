/*
 * Keeps one process-wide backup password and hint behind a mutex, shared by every caller. Set
 * replaces both, IsSet and Hint read them, and Wipe zeroes them and marks the store unset.
 */
#include "engine/jobs/BackupPassword.h"

#include <cstring>
#include <mutex>

#include "platform/system/SecureZero.h"

namespace kd::backup_password {
namespace {

struct Store {
    std::mutex mutex;
    bool set = false;
    char password[64] = {};
    char16_t hint[128] = {};
};

Store& TheStore() {
    static Store store;
    return store;
}

}  // namespace

int Set(const char* password, const char16_t* hint) {
    if (!password) return -1;
    const size_t n = strnlen(password, sizeof Store::password);
    // strnlen stops at 64, so a password of 64 or more characters is rejected, leaving room for
    // the terminating zero.
    if (n >= sizeof Store::password) return -1;
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    platform::SecureZero(s.password, sizeof s.password);
    platform::SecureZero(s.hint, sizeof s.hint);
    std::memcpy(s.password, password, n);
    // A longer hint is cut to 127 units; the zeroed last unit keeps it terminated.
    for (size_t i = 0; hint && i < 127 && hint[i]; ++i) s.hint[i] = hint[i];
    s.set = true;
    return 0;
}

bool IsSet() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.set;
}

std::u16string Hint() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.set ? std::u16string(s.hint) : std::u16string();
}

void Wipe() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    platform::SecureZero(s.password, sizeof s.password);
    platform::SecureZero(s.hint, sizeof s.hint);
    s.set = false;
}

}  // namespace kd::backup_password
