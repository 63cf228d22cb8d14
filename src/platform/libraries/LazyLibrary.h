#pragma once
// A shared library opened with dlopen at its first use instead of at process start. Its symbols
// are looked up through its own handle only (the library and those it needs), never in the
// process's global scope.
#include <mutex>
#include <string>

namespace kd::platform {

// Trivially destructible, so that a destructor that runs at exit may still make a first call.
class LazyLibrary {
public:
    explicit constexpr LazyLibrary(const char* soname) : m_soname(soname) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    const char* Soname() const { return m_soname; }

    // Opens the library on the first call (one attempt; safe on several threads at once).
    // False when it cannot be opened; dlerror()'s reason is then in the debug log.
    bool Available();

    // The address of one of the library's own symbols. A library that cannot be opened or a
    // symbol it lacks ends the process with a failure status, after one line that names it and
    // gives dlerror() on standard error and in the debug log.
    void* Symbol(const char* name);

private:
    void Open();

    const char* const m_soname;
    std::once_flag m_once;
    void* m_handle = nullptr;  // written once under m_once
    char m_error[256] = {};    // dlerror()'s reason when it could not be opened
};

// A module of the program (a shared object by path) opened for good, with its symbols bound at
// once, and the address of one of its symbols; null with dlerror()'s reason in *why when either
// cannot be had.
void* ModuleSymbol(const char* path, const char* name, std::string* why);

}  // namespace kd::platform
