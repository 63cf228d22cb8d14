#pragma once
// What the recording commands share: the JSON of a recording (avi-info, card-clip), the copy of
// its maker chunks (avi-copy) and a camera card opened as a source.
#include <string>

#include <nlohmann/json.hpp>

namespace kd {
class AVIDec;
class KDAVICodec;
class KDCodecInstance;
}  // namespace kd

namespace kd::tool {

// magic, video, audio, frames, audio_packets and maker {gps, gsensor {header, count}, iq,
// file_info} of an open recording; reads its frames and packets to the end.
nlohmann::json RecordingInfoJson(AVIDec& dec, KDCodecInstance& maker);

// Writes the maker data of `from` (those it has) behind the recording `to` is writing. False
// when a write fails.
bool CopyMakerData(KDCodecInstance& from, KDAVICodec& to);

// The card of SOURCE (a drive letter "E" or "E:", or an image path) opened in the card file
// system. With `slaves`, the second parts of split slots get their "SLAV" entries, as the
// recording-group builder lists them. Closed again when the object goes.
class CardSource {
public:
    CardSource() = default;
    ~CardSource();
    CardSource(const CardSource&) = delete;
    CardSource& operator=(const CardSource&) = delete;
    // Empty on success, else why not.
    std::string Open(const std::string& source, bool slaves);

private:
    bool m_open = false;
};

}  // namespace kd::tool
