#pragma once
// What the card, card-maintenance and group commands share: naming the card they work on, the
// text of its dates, and telling a recording file from a card among the sources.
#include <cstdint>
#include <string>

namespace kd::tool {

// SOURCE: a drive letter ("E", "E:" or "E:\") or a disk image or block device, which joins the
// drive catalogue for this run. Its drive letter, or 0 after "no such drive or image" on
// standard error. The letters are this run's own (another program, kdplay with its
// KDPLAY_IMAGES, may give the same image another): a letter this run does not list is refused
// so, never taken for a card that went.
char SourceLetter(const std::string& source);

// Whether the path names a recording file (".avi" or ".vlg", in any case).
bool IsRecordingFile(const std::string& path);

// A card date (years from 2000, month, day, hours, minutes, seconds) as "YYYY-MM-DD HH:MM:SS".
std::string CardDateText(const uint8_t date[6]);
// The same text written at out (at most kCardDateTextMax characters, no terminating null); its end.
char* PutCardDateText(char* out, const uint8_t date[6]);
inline constexpr int kCardDateTextMax = 4 + 5 * 4;  // a byte above 99 takes three digits

}  // namespace kd::tool
