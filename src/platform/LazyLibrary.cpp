#include "platform/LazyLibrary.h"

#include <dlfcn.h>

#include <cstdlib>

#include "platform/DebugLog.h"

namespace kd::platform {
namespace {

[[noreturn]] void Fatal(const std::string& line) {
    ErrorOutput("%s\n", line.c_str());
    std::_Exit(EXIT_FAILURE);
}

}  // namespace

void LazyLibrary::Open() {
    std::call_once(m_once, [this] {
        // Lazy binding: the first call costs only the relocations it needs.
        m_handle = dlopen(m_soname.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!m_handle) {
            const char* why = dlerror();
            m_error = why ? why : "unknown reason";
            DebugOutput("cannot load %s: %s\n", m_soname.c_str(), m_error.c_str());
        }
    });
}

bool LazyLibrary::Available() {
    Open();
    return m_handle != nullptr;
}

void* LazyLibrary::Symbol(const char* name) {
    Open();
    if (!m_handle) Fatal("cannot load " + m_soname + ": " + m_error);
    // dlsym on the handle searches the library and its dependencies, never the global scope.
    dlerror();
    void* address = dlsym(m_handle, name);
    if (!address) {
        const char* why = dlerror();
        Fatal("cannot find " + std::string(name) + " in " + m_soname + ": " +
              (why ? why : "it is null"));
    }
    return address;
}

}  // namespace kd::platform
