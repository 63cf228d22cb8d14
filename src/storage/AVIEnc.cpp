/*
 * Writes AVI recordings through the FileIOInstance given at construction. Open always sets an
 * error text and returns 1, and the video, audio and repeat writes return -1.
 */
#include "storage/AVIEnc.h"

namespace kd {

AVIEnc::AVIEnc(FileIOInstance* writer) : m_writer(writer) {}
AVIEnc::~AVIEnc() { Close(); }
int AVIEnc::Open(const std::string&, const MediaVideoFormat*, const MediaCodecInfo*, int, const MediaAudioFormat*,
                 const AVIProtectInfo*) { m_error = "not built yet"; return 1; }
// Forwards all arguments to Open unchanged.
int AVIEnc::OpenKDFF(const std::string& path, const MediaVideoFormat* video, const MediaCodecInfo* codec, int fps,
                     const MediaAudioFormat* audio, const AVIProtectInfo* protect) {
    return Open(path, video, codec, fps, audio, protect);
}
int AVIEnc::WriteVideo(const MediaFrame*) { return -1; }
int AVIEnc::WriteAudio(const MediaPacket*) { return -1; }
void AVIEnc::WriteIndex() {}
void AVIEnc::Close() { m_ctx.reset(); }
int AVIEnc::RepeatVideoFrame() { return -1; }
// Only type 0, no cipher, is accepted.
bool AVIEnc::AcceptProtection(const AVIProtectInfo& info) { return info.type == 0; }
void AVIEnc::ProtectBeforeHeaders() {}
void AVIEnc::ProtectAfterHeaders() {}

}  // namespace kd
