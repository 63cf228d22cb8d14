#pragma once
// The file writing of the save job: the clips of one job entry and channel slot, read from the
// camera card, go into recording files "STEM-N-CHc.avi" (or ".vlg", the "KDFF" variant) of at most
// 14 clips each, with the system's own chunks, so that the player opens them like card files.
//
// Per clip, in its index order: each frame is copied, or, for a half-height recording (720 x 240
// or 720 x 288) saved as AVI, decoded, dated, doubled in height and encoded again (a frame the
// decoder rejects is copied unchanged); a repeated index offset (a frame the camera dropped)
// becomes a repeated index entry; each IMA ADPCM audio chunk is decoded to 16-bit PCM at the
// clip's rate (one second a chunk; a chunk that does not decode to that is written as silence)
// with its user-data record behind it. The GPS, G-sensor and IQ blocks of the clips are appended
// with their record times shifted by the frames already in the file, and the first clip's
// file-info record carries the file's frame count.
//
// A clip of another picture size or sound rate than the open file starts a new file. Each file
// is made as an output (platform/output/OutputFile.h): never over the card or (unless the rules allow
// it) an existing file, nor over a file this writer made before, and under its name only once
// it is whole. So the job never leaves a file it did not finish: a stop finishes the open file in
// order; a write error, or a card that stops answering, leaves nothing of it. Nothing is written
// on the card. What cannot be read on a card that still answers (a read of it fails) is passed
// over and the save goes on, keeping what was read; Losses() says what of each clip is missing.
// A file that lacks any of it (a clip, frames, sound or maker data of one), or the rest of a clip
// after a failure, is not whole and never goes under its name: it is finished under a name that
// says so, "STEM-N-CHc.incomplete.avi", or removed when that name may not be made (Incomplete()
// says which); Outputs() lists only whole files.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/output/FieldReencoder.h"
#include "platform/output/OutputFile.h"
#include "storage/container/KDAVICodec.h"
#include "storage/container/KDFileHeader.h"

namespace kd {

class KDCardAVICodec;

// One job entry for one channel slot.
struct SaveEntry {
    std::string stem;  // output path without extension (UTF-8)
    int slot = 0;      // 0: files named "CH2"; 1: files named "CH1"
    // Per group of the entry, in order: the card file name of the slot's clip, empty when the
    // group has no clip in that slot.
    std::vector<std::string> clips;
    // Per group, when known: the clip's frames as the listing counted them (for what a clip that
    // cannot be read at all loses).
    std::vector<uint32_t> frames;
};

// What a save could not read of one clip (its card reads failed on a card that still answered):
// what of it the saved files lack.
struct ClipLoss {
    std::string clip;
    bool whole = false;     // not opened, or its index not read: nothing of it was saved
    uint32_t frames = 0;    // frames not read (each kept as a repeat of the one before); when whole, the listed ones
    uint32_t ofFrames = 0;  // the frames its index lists
    uint32_t sound = 0;     // sound chunks (a second each) not read, saved as silence
    std::vector<std::string> parts;  // further parts not read: "GPS data", "file-info record", ...

    // Whether anything of the clip is missing.
    bool Any() const { return whole || frames || sound || !parts.empty(); }
    // "PICT0001: 3 of 60 frames (repeats of the frame before), 1 s of sound (silence), GPS data".
    std::string Text() const;
};

struct SaveHooks {
    std::function<bool()> running;   // false once a stop was asked for
    std::function<void()> progress;  // after each audio packet written
};

struct SaveCounts {
    int files = 0;
    int clips = 0;
    int frames = 0;   // video frames written, repeated ones included
    int repeats = 0;  // repeated index entries
    int reencoded = 0;
    int rejected = 0;  // frames the decoder rejected, copied unchanged
    int audio = 0;     // audio packets
    int silent = 0;    // of them written as silence
};

class GroupSaveWriter {
public:
    enum class Result {
        kDone,        // the entry ran to its end
        kStopped,     // a stop: the open file was finished
        kFailed,      // an output could not be opened or the re-encoder could not be set up
        kWriteError,  // a write failed (nothing of the file is kept)
        kCardError,   // the card stopped answering (nothing of the open file is kept)
    };

    // ownFormat: write "KDFF" files (".vlg"), copying every frame unchanged. rules: what the
    // outputs may not write over (the files finished here are added to its inputs).
    GroupSaveWriter(bool ownFormat, SaveHooks hooks, platform::OutputRules rules = {});
    ~GroupSaveWriter();
    GroupSaveWriter(const GroupSaveWriter&) = delete;
    GroupSaveWriter& operator=(const GroupSaveWriter&) = delete;

    Result Save(const SaveEntry& entry);
    // The names Save would give the entry's files, in order (the clips are opened and looked at,
    // nothing is written): what a caller asks about before a save replaces existing files.
    std::vector<std::string> PlanNames(const SaveEntry& entry) const;

    // The whole files finished so far, in order.
    const std::vector<std::string>& Outputs() const { return m_outputs; }
    // The files that were not whole, in order: "kept as PATH" (the incomplete name) or "PATH not
    // kept: why".
    const std::vector<std::string>& Incomplete() const { return m_incomplete; }
    // What could not be read of each clip, over every Save so far, in order.
    const std::vector<ClipLoss>& Losses() const { return m_losses; }
    const SaveCounts& Counts() const { return m_counts; }
    // Why the last Save failed (an output refused or not written, the card gone); empty after
    // one that did not.
    const std::string& Error() const { return m_error; }

    // "STEM-N-CHc.avi" (".vlg" for the own format); c is 2 for slot 0, 1 for slot 1.
    static std::string OutputName(const std::string& stem, int number, int slot, bool ownFormat);

    static constexpr int kClipsPerFile = 14;
    static constexpr uint32_t kAdpcmBlock = 256;

private:
    struct OpenFile;
    enum class Step { kOk, kStop, kFailed, kWriteError, kCardError };

    Step AppendClip(KDCardAVICodec& clip, const SaveEntry& entry, ClipLoss* loss);
    bool OpenOutput(KDCardAVICodec& clip, const SaveEntry& entry, ClipLoss* loss);
    void AddLoss(const ClipLoss& loss);
    // A clip lost whole: the open file lacks it, or else the next file this entry opens.
    void LackingClip();
    // Index, own chunks, file-info record, close; false when any of it failed (file removed).
    bool FinishFile();
    void DropFile();
    Step WriteVideo(const uint8_t* data, uint32_t size, bool repeat);
    Step WriteAudio(const uint8_t* data, uint32_t size);

    // The failure of a card read (clip: its reader) as the step it ends in: kCardError when the
    // card stopped answering, else kOk (the data is passed over).
    Step CardReadFailed(KDCardAVICodec& clip, const char* what);
    void SetError(const std::string& why);

    bool m_ownFormat;
    SaveHooks m_hooks;
    platform::OutputRules m_rules;
    std::string m_error;
    std::unique_ptr<OpenFile> m_file;
    int m_fileNumber = 0;
    FieldReencoder m_reencoder;
    std::vector<uint8_t> m_encoded;  // the re-encoded frame (allocated once)
    std::vector<uint8_t> m_pcm;      // one decoded audio chunk
    bool m_lackingClip = false;      // a clip of the entry was lost while no file was open
    std::vector<std::string> m_outputs;
    std::vector<std::string> m_incomplete;
    std::vector<ClipLoss> m_losses;
    SaveCounts m_counts;
};

// Decodes one IMA ADPCM chunk of the camera (mono, 256-byte blocks) into 16-bit PCM: the bytes of
// its whole blocks, which for one second at sampleRate are 2 x sampleRate. *pcm := those bytes,
// or as many zero bytes (silence) when the chunk does not decode to exactly one second; returns
// whether it did.
bool DecodeCameraAudio(const uint8_t* data, uint32_t size, uint32_t sampleRate, std::vector<uint8_t>* pcm);

}  // namespace kd
