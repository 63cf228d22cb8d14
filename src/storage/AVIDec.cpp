/*
 * Reads AVI recordings through the FileIOInstance given at construction. As written, Open always
 * sets an error text and returns 1, so no context exists. The format getters then return null, and
 * the packet, frame and audio reads return null. Seek, SeekSync and SkipAudio return -1, and the
 * counters and times return 0.
 */
#include "storage/AVIDec.h"

namespace kd {

AVIDec::AVIDec(FileIOInstance* reader) : m_reader(reader) {}
AVIDec::~AVIDec() { Close(); }
int AVIDec::Open(const std::string&, int) { m_error = "not built yet"; return 1; }
// Releasing the context makes the video and wave format getters return null again; the time offset
// goes back to 0.
void AVIDec::Close() { m_ctx.reset(); m_timeOffset = 0; }
const MediaVideoFormat* AVIDec::GetVideoFormat() const { return m_ctx ? &m_ctx->videoFormat : nullptr; }
const MediaAudioFormat* AVIDec::GetAudioFormat() const { return nullptr; }
const AviWaveFormat* AVIDec::GetWaveFormat() const { return m_ctx ? &m_ctx->audioStreamFormat : nullptr; }
MediaChunk* AVIDec::ReadPacket(MediaChunk**) { return nullptr; }
MediaChunk* AVIDec::ReadPacketByIndex(MediaChunk**, uint32_t) { return nullptr; }
void AVIDec::FreePacket(MediaChunk* chunk) { MediaChunk_Free(chunk); }
MediaFrame* AVIDec::ReadVideoFrame(MediaFrame*, int) { return nullptr; }
MediaFrame* AVIDec::ReadVideoFrame(MediaFrame**, int) { return nullptr; }
int AVIDec::SkipVideo(int) { return 0; }
// The one-argument form is the two-argument read with 0 as its second argument.
MediaFrame* AVIDec::ReadVideoFrame(MediaFrame** frame) { return ReadVideoFrame(frame, 0); }
MediaPacket* AVIDec::ReadAudio(MediaPacket*) { return nullptr; }
MediaPacket* AVIDec::ReadAudio(MediaPacket**) { return nullptr; }
int AVIDec::SkipAudio() { return -1; }
void AVIDec::FreeVideoFrame(MediaFrame* frame) { MediaFrame_Release(frame); }
void AVIDec::FreeAudio(MediaPacket* packet) { MediaPacket_Release(packet); }
int64_t AVIDec::GetFrameTime() const { return 0; }
uint32_t AVIDec::GetFps() const { return 0; }
uint32_t AVIDec::GetTotalFrames() const { return 0; }
int32_t AVIDec::Seek(int32_t) { return -1; }
int32_t AVIDec::SeekSync(int32_t) { return -1; }
int64_t AVIDec::GetCurrentTime() const { return 0; }
uint32_t AVIDec::GetCurrentFrame() const { return 0; }
// Returns the offset it stores.
int64_t AVIDec::SetTimeOffset(int64_t offset) { return m_timeOffset = offset; }
bool AVIDec::FindChunk(uint32_t, std::vector<uint8_t>*) { return false; }
bool AVIDec::OpenProtected(const uint8_t*) { return false; }

}  // namespace kd
