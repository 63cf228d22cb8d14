#pragma once
// libjpeg's error handling for the plane decoder and encoder: a failure jumps back to the
// caller's setjmp, warnings are counted, no message is printed.
#include <csetjmp>

#include "platform/libraries/JpegCalls.h"

namespace kd::jpeg {

struct ErrorManager {
    jpeg_error_mgr base;  // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    int warnings;
};

[[noreturn]] inline void OnError(j_common_ptr c) { std::longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1); }

inline void OnMessage(j_common_ptr c, int level) {
    if (level < 0) ++reinterpret_cast<ErrorManager*>(c->err)->warnings;
}

inline void OnOutput(j_common_ptr) {}

// Fills error with these handlers; the value for a codec struct's err.
inline jpeg_error_mgr* UseErrorManager(ErrorManager* error) {
    jpeg_error_mgr* base = jpeg_std_error(&error->base);
    error->base.error_exit = OnError;
    error->base.emit_message = OnMessage;
    error->base.output_message = OnOutput;
    return base;
}

}  // namespace kd::jpeg
