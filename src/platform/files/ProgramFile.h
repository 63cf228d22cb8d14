#pragma once
// The program's own files (the debug log, the settings file): only a regular file of their name
// is used, opened without blocking and never through a link; a file that has other names is
// never emptied, and a file is read only up to a bound. Anything else found at the name (a link,
// a hard link, a FIFO, a device, a folder, a file too large) is left as it is, and the caller is
// told why.
#include <cstddef>
#include <string>

namespace kd::platform {

// The log at path: the regular file opened for appending, of mode 0600, made when there is none,
// and held with a shared lock (flock) while it is open. It is emptied first when no other running
// program holds it (the log of this run), and kept as it is when one does (both write there, each
// message whole). Its descriptor, or -1 with *why set when the name holds anything else, or a
// regular file with other names too, or it cannot be opened.
int OpenProgramLog(const std::string& path, std::string* why);

enum class ProgramFileRead {
    kRead,     // *text holds the file
    kMissing,  // nothing at the name
    kRefused,  // *why says what is at the name instead, or why it could not be read
};
// The whole regular file at path into *text, when it holds at most maxBytes.
ProgramFileRead ReadProgramFile(const std::string& path, size_t maxBytes, std::string* text, std::string* why);

}  // namespace kd::platform
