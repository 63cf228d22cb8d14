#include "platform/StdioFile.h"

#include <sys/types.h>

namespace kd::platform {

static_assert(sizeof(off_t) == sizeof(int64_t), "stdio positions must be 64-bit");

int SeekFile(std::FILE* file, int64_t offset, int whence) {
    return file && fseeko(file, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int64_t TellFile(std::FILE* file) { return file ? static_cast<int64_t>(ftello(file)) : -1; }

}  // namespace kd::platform
