#pragma once
// Text conversions with fixed rules, so that a text gives the same bytes on every machine.
//
// The narrow code page of texts whose bytes enter a digest or a key is ISO 8859-1: the
// conversion that the run-time library's wide-to-multibyte function applies when the program
// has not chosen a locale. Code units U+0000..U+00FF become the byte of the same value; any
// other code unit has no narrow form, and the conversion fails instead of guessing.
#include <string>
#include <string_view>

namespace kd::platform {

// False (and *out left empty) when a code unit has no narrow form.
bool WideToNarrow(std::u16string_view text, std::string* out);

// UTF-8 to UTF-16 and back; ill-formed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace kd::platform
