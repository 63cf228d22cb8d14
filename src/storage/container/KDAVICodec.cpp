/*
 * Reads and writes the recording's own chunks by four-character code: GPS data, G-sensor and IQ
 * data each with a head chunk, and the file-info record. Reads first check that the file begins
 * with RIFF or KDFF, find the chunk with FindChunk and return a copy made with malloc, to be
 * released with free. Writes append a trailing chunk through the encoder, a head chunk before its
 * data.
 */
#include "storage/container/KDAVICodec.h"

#include <algorithm>
#include <cstring>

namespace kd {

bool KDAVICodec::FindOwnChunk(uint32_t fourcc, std::vector<uint8_t>* data) {
    if (!data || !m_readerFile.IsOpen()) return false;
    uint8_t magic[4];
    // Any other first four bytes, or a file shorter than four bytes, finds no chunk.
    if (m_readerFile.Seek(0, 0) != 0 || m_readerFile.Read(magic, 4) != 4) return false;
    const uint32_t id = FourccOf(magic);
    if (id != Fourcc("RIFF") && id != Fourcc("KDFF")) return false;
    return FindChunk(fourcc, data);
}

uint8_t* KDAVICodec::ChunkData(uint32_t fourcc, uint32_t* length) {
    std::vector<uint8_t> bytes;
    // An empty chunk gives null, as a missing one does, and length is then left untouched.
    if (!FindOwnChunk(fourcc, &bytes) || bytes.empty()) return nullptr;
    auto* out = static_cast<uint8_t*>(std::malloc(bytes.size()));
    if (!out) return nullptr;
    std::memcpy(out, bytes.data(), bytes.size());
    if (length) *length = static_cast<uint32_t>(bytes.size());
    return out;
}

uint8_t* KDAVICodec::ReadGPSData(uint32_t* length) { return ChunkData(Fourcc("gps1"), length); }

void KDAVICodec::ReadHead(uint32_t fourcc, uint8_t* head, uint32_t headBytes) {
    if (!head) return;
    // Zeroed first, so a missing chunk leaves an all-zero head and a short one leaves zeros behind
    // its bytes; a longer chunk is cut at headBytes.
    std::memset(head, 0, headBytes);
    std::vector<uint8_t> bytes;
    if (FindOwnChunk(fourcc, &bytes)) std::memcpy(head, bytes.data(), std::min<size_t>(bytes.size(), headBytes));
}

uint8_t* KDAVICodec::ReadGSensorData(uint32_t* length, uint8_t* head) {
    ReadHead(Fourcc("gsrh"), head, kGSensorHeadBytes);
    return ChunkData(Fourcc("gsr1"), length);
}

uint8_t* KDAVICodec::ReadIQData(uint32_t* length, uint8_t* head) {
    ReadHead(Fourcc("iqdh"), head, kIQHeadBytes);
    return ChunkData(Fourcc("iqd1"), length);
}

KDFileHeader* KDAVICodec::ReadFileInfo(uint32_t* length) {
    std::vector<uint8_t> bytes;
    if (!FindOwnChunk(Fourcc("kdh1"), &bytes)) return nullptr;
    // At least a whole record, so that a short one from an older file reads as zero behind it.
    void* out = std::calloc(1, std::max(bytes.size(), sizeof(KDFileHeader)));
    if (!out) return nullptr;
    std::memcpy(out, bytes.data(), bytes.size());
    if (length) *length = static_cast<uint32_t>(bytes.size());
    return static_cast<KDFileHeader*>(out);
}

int KDAVICodec::WriteOwnChunk(uint32_t fourcc, const void* data, uint32_t length) {
    // -1 when no file is being written, or when data is null with a nonzero length; an empty chunk
    // writes nothing and returns 0.
    if (!AVIEnc::IsOpen() || (length && !data)) return -1;
    if (length == 0) return 0;
    return AppendTrailingChunk(fourcc, data, length);
}

int KDAVICodec::WriteGPSData(const uint8_t* data, uint32_t length) {
    return WriteOwnChunk(Fourcc("gps1"), data, length);
}

int KDAVICodec::WriteWithHead(uint32_t headId, const uint8_t* head, uint32_t headBytes, uint32_t dataId,
                              const uint8_t* data, uint32_t length) {
    // A null head is skipped; a head that fails to write stops the data chunk from being written.
    if (head && WriteOwnChunk(headId, head, headBytes) != 0) return -1;
    return WriteOwnChunk(dataId, data, length);
}

int KDAVICodec::WriteGSensorData(const uint8_t* data, uint32_t length, const uint8_t* head) {
    return WriteWithHead(Fourcc("gsrh"), head, kGSensorHeadBytes, Fourcc("gsr1"), data, length);
}

int KDAVICodec::WriteIQData(const uint8_t* data, uint32_t length, const uint8_t* head) {
    return WriteWithHead(Fourcc("iqdh"), head, kIQHeadBytes, Fourcc("iqd1"), data, length);
}

int KDAVICodec::WriteFileInfo(const KDFileHeader* header) {
    if (!header) return -1;
    // The whole fixed-size record is written, so a reader gets at least sizeof(KDFileHeader) bytes
    // from a file written here.
    return WriteOwnChunk(Fourcc("kdh1"), header, sizeof *header);
}

}  // namespace kd
