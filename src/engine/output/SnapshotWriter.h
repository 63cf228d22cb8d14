#pragma once
// One snapshot file of a rendered frame, as the controller writes it from its per-frame hook:
// a half-height frame (720 x 240 or 720 x 288) is decoded, stamped with its date and time,
// doubled in height and encoded again; every other frame is written as the camera made it.
// With a real GPS position the file carries it in an EXIF block.
#include <string>

#include "engine/output/FrameDesc.h"
#include "platform/output/OutputFile.h"

namespace kd {

// width, height: the decoded size of the frame. rules: what the file may not be written over
// (platform/output/OutputFile.h). logPrefix names the caller in the debug log. True when the file was
// written whole; false when the re-encoding failed, the name was refused or the file could not
// be created or written (nothing is then left under the name).
bool WriteFrameSnapshot(const FrameDesc& frame, int width, int height, const std::string& path,
                        const platform::OutputRules& rules = {}, const char* logPrefix = "KDCtrl::OnSnapShoting");

// The descriptor's time (whole seconds) in local time as the captions show it.
std::string CaptionDate(int64_t seconds, bool twoBlanks);

}  // namespace kd
