/*
 * Chooses how one frame becomes a snapshot file. Half-height frames go through FieldReencoder with
 * the caption date, then are saved with or without GPS. Other frames are saved with GPS when
 * HasRealPosition holds, unchanged when 720 wide and full height, and otherwise behind the fixed
 * JPEG header.
 */
#include "engine/output/SnapshotWriter.h"

#include <memory>
#include <vector>

#include "engine/output/FieldReencoder.h"
#include "engine/output/JpegSnapshot.h"
#include "platform/files/DebugLog.h"
#include "platform/system/LocalTime.h"
#include "storage/container/FrameClass.h"

namespace kd {
namespace {

using platform::DebugOutput;

bool ReencodeHalfHeight(const FrameDesc& frame, const std::string& path, const platform::OutputRules& rules,
                        const char* who) {
    FieldReencoder reencoder(1, who);
    std::vector<uint8_t> out;
    int n = 0;
    // The caption uses the single-blank date form, and n, not out's size, gives the encoded
    // length.
    const auto status = reencoder.Reencode(frame.data, frame.size, CaptionDate(frame.time, false), &out, &n);
    if (status == FieldReencoder::Status::kNotDecoded) DebugOutput("%s - ffcodec.DecodeVideo failed \n", who);
    if (status != FieldReencoder::Status::kOk) return false;
    // The copy keeps the frame's time and position; only data and size are pointed at the
    // re-encoded picture held in out.
    FrameDesc encoded = frame;
    encoded.data = out.data();
    encoded.size = static_cast<uint32_t>(n);
    if (HasRealPosition(frame)) return SaveJPEGWithGPS(encoded, path, rules) == 0;
    return WriteJpegUnchanged(encoded.data, encoded.size, path, "SaveJPEG2", rules);
}

}  // namespace

std::string CaptionDate(int64_t seconds, bool twoBlanks) {
    return platform::FormatLocalTime(twoBlanks ? "%Y/%m/%d  %H:%M:%S" : "%Y/%m/%d %H:%M:%S", seconds);
}

bool WriteFrameSnapshot(const FrameDesc& frame, int width, int height, const std::string& path,
                        const platform::OutputRules& rules, const char* logPrefix) {
    if (!frame.data || frame.size < kMinJpegFrame) {
        DebugOutput("%s - frame of %u bytes is no picture \n", logPrefix, frame.size);
        return false;
    }
    const FrameClass frameClass = ClassOfFrame(width, height);
    if (IsHalfHeight(frameClass)) return ReencodeHalfHeight(frame, path, rules, logPrefix);
    const bool fullHeight720 = frameClass == FrameClass::k720x480 || frameClass == FrameClass::k720x576;
    // The position is checked before the 720 case, so a full-height 720 frame with GPS is rebuilt
    // with EXIF instead of being written unchanged.
    if (HasRealPosition(frame)) return SaveJPEGWithGPS(frame, path, rules) == 0;
    if (fullHeight720) return WriteJpegUnchanged(frame.data, frame.size, path, "SaveJPEG2", rules);
    return WriteJpegBehindHeader(frame.data, frame.size, path, "SaveJPEG", rules);
}

}  // namespace kd
