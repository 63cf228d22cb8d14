/*
 * Loads shared libraries on first use: Available and Symbol both go through Open, which tries
 * dlopen once under call_once and keeps either the handle or dlerror's text for every later
 * caller. Symbol then resolves a name through that handle or ends the process. ModuleSymbol
 * instead opens a module by path with all its symbols bound at once.
 */
#include "platform/libraries/LazyLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "platform/files/DebugLog.h"

namespace kd::platform {
void LazyLibrary::Open() {
    std::call_once(m_once, [this] {
        // Lazy binding: the first call costs only the relocations it needs.
        m_handle = dlopen(m_soname, RTLD_LAZY | RTLD_LOCAL);
        if (!m_handle) {
            const char* why = dlerror();
            std::snprintf(m_error, sizeof m_error, "%s", why ? why : "unknown reason");
            DebugOutput("cannot load %s: %s\n", m_soname, m_error);
        }
    });
}

bool LazyLibrary::Available() {
    Open();
    return m_handle != nullptr;
}

void* LazyLibrary::Symbol(const char* name) {
    Open();
    if (!m_handle) {
        ErrorOutput("cannot load %s: %s\n", m_soname, m_error);
        // _Exit ends the process without running destructors or atexit handlers.
        std::_Exit(EXIT_FAILURE);
    }
    // dlsym on the handle searches the library and its dependencies, never the global scope.
    dlerror();
    // The dlerror call just before clears any earlier error, so a null address here reports this
    // lookup's own reason.
    void* address = dlsym(m_handle, name);
    if (!address) {
        const char* why = dlerror();
        ErrorOutput("cannot find %s in %s: %s\n", name, m_soname, why ? why : "it is null");
        std::_Exit(EXIT_FAILURE);
    }
    return address;
}

void* ModuleSymbol(const char* path, const char* name, std::string* why) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);  // never closed
    void* address = nullptr;
    if (module) {
        dlerror();
        address = dlsym(module, name);
    }
    if (!address && why) {
        const char* reason = dlerror();
        *why = reason ? reason : "no such symbol";
    }
    return address;
}

}  // namespace kd::platform
