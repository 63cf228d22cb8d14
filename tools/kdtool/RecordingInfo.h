#pragma once
// What the recording commands share: opening a recording and reading one of its frames, the
// JSON of a recording (avi-info, card-clip), the copy of its maker chunks (avi-copy) and a camera
// card opened as a source.
#include <string>

#include <nlohmann/json.hpp>

#include "storage/container/AVIDec.h"
#include "storage/container/DiskFileIO.h"

namespace kd {
class KDAVICodec;
class KDCodecInstance;
}  // namespace kd

namespace kd::tool {

// A recording read from a file on disk.
struct DiskRecording {
    DiskFileIO file;
    AVIDec dec{&file};
};

// Opens the recording at PATH (a file, or a card file for a card codec); false after
// "PATH: why not" on standard error.
bool OpenRecording(AVIDec& dec, const std::string& path);

// Video frame n of an open recording, by its index or, without one, by reading from the start;
// null when the recording has no such frame. The caller frees it with FreeVideoFrame.
MediaFrame* ReadFrameAt(AVIDec& dec, long long n);

// magic, video, audio, frames, audio_packets and maker {gps, gsensor {header, count}, iq,
// file_info} of an open recording; reads its frames and packets to the end.
nlohmann::json RecordingInfoJson(AVIDec& dec, KDCodecInstance& maker);

// Writes the maker data of `from` (those it has) behind the recording `to` is writing. False
// when a write fails.
bool CopyMakerData(KDCodecInstance& from, KDAVICodec& to);

// The card of SOURCE (as SourceLetter takes it) opened in the card file system, for reading the
// card file NAME. For a NAME "SLAVnnnn" the second parts of split slots get their "SLAV" entries,
// as the recording-group builder lists them. Closed again when the object goes.
class CardSource {
public:
    CardSource() = default;
    ~CardSource();
    CardSource(const CardSource&) = delete;
    CardSource& operator=(const CardSource&) = delete;
    // False after why not on standard error.
    bool Open(const std::string& source, const std::string& name);

private:
    bool m_open = false;
};

}  // namespace kd::tool
