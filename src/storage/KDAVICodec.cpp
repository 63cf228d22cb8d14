/*
 * Joins a recording reader and a recording writer with the maker's own chunks. Reads check the
 * reader file's first four bytes, look the chunk up, and return a malloc'd copy that goes to
 * FreeData. Writes append chunks through the writer once empty data has been filtered out.
 */
#include "storage/KDAVICodec.h"

#include <algorithm>
#include <cstring>

namespace kd {

KDAVICodec::KDAVICodec() : AVIDec(&m_readerFile), AVIEnc(&m_writerFile) {}

KDAVICodec::~KDAVICodec() {
    AVIEnc::Close();
    AVIDec::Close();
}

// This moves the reader file's position, because it seeks to 0 to check the magic before FindChunk
// searches.
bool KDAVICodec::FindOwnChunk(uint32_t fourcc, std::vector<uint8_t>* data) {
    if (!data || !m_readerFile.IsOpen()) return false;
    uint8_t magic[4];
    if (m_readerFile.Seek(0, 0) != 0 || m_readerFile.Read(magic, 4) != 4) return false;
    const uint32_t id = FourccOf(magic);
    if (id != Fourcc("RIFF") && id != Fourcc("KDFF")) return false;
    return FindChunk(fourcc, data);
}

uint8_t* KDAVICodec::ChunkData(uint32_t fourcc, uint32_t* length) {
    std::vector<uint8_t> bytes;
    // An empty chunk counts as absent: nullptr comes back and length is left untouched.
    if (!FindOwnChunk(fourcc, &bytes) || bytes.empty()) return nullptr;
    auto* out = static_cast<uint8_t*>(std::malloc(bytes.size()));
    if (!out) return nullptr;
    std::memcpy(out, bytes.data(), bytes.size());
    if (length) *length = static_cast<uint32_t>(bytes.size());
    return out;
}

uint8_t* KDAVICodec::ReadGPSData(uint32_t* length) { return ChunkData(Fourcc("gps1"), length); }

uint8_t* KDAVICodec::ReadGSensorData(uint32_t* length, uint8_t* head) {
    if (head) {
        std::memset(head, 0, kGSensorHeadBytes);
        std::vector<uint8_t> bytes;
        // The head is filled from "gsrh" even when "gsr1" is missing and nullptr is returned.
        if (FindOwnChunk(Fourcc("gsrh"), &bytes))
            std::memcpy(head, bytes.data(), std::min<size_t>(bytes.size(), kGSensorHeadBytes));
    }
    return ChunkData(Fourcc("gsr1"), length);
}

uint8_t* KDAVICodec::ReadIQData(uint32_t* length, uint8_t* head) {
    if (head) {
        std::memset(head, 0, kIQHeadBytes);
        std::vector<uint8_t> bytes;
        if (FindOwnChunk(Fourcc("iqdh"), &bytes))
            std::memcpy(head, bytes.data(), std::min<size_t>(bytes.size(), kIQHeadBytes));
    }
    return ChunkData(Fourcc("iqd1"), length);
}

KDFileHeader* KDAVICodec::ReadFileInfo(uint32_t* length) {
    std::vector<uint8_t> bytes;
    if (!FindOwnChunk(Fourcc("kdh1"), &bytes)) return nullptr;
    // At least a whole record, so that a short one from an older file reads as zero behind it.
    void* out = std::calloc(1, std::max(bytes.size(), sizeof(KDFileHeader)));
    if (!out) return nullptr;
    std::memcpy(out, bytes.data(), bytes.size());
    // length reports the chunk's own size, which can be smaller than the zero-padded record that
    // is returned.
    if (length) *length = static_cast<uint32_t>(bytes.size());
    return static_cast<KDFileHeader*>(out);
}

int KDAVICodec::WriteOwnChunk(uint32_t fourcc, const void* data, uint32_t length) {
    // Null data is accepted only with length 0, which writes nothing and still counts as success.
    if (!AVIEnc::IsOpen() || (length && !data)) return -1;
    if (length == 0) return 0;
    return AppendTrailingChunk(fourcc, data, length);
}

int KDAVICodec::WriteGPSData(const uint8_t* data, uint32_t length) {
    return WriteOwnChunk(Fourcc("gps1"), data, length);
}

int KDAVICodec::WriteGSensorData(const uint8_t* data, uint32_t length, const uint8_t* head) {
    // A failed head skips the data, but a head written before a failed data chunk stays in the
    // file.
    if (head && WriteOwnChunk(Fourcc("gsrh"), head, kGSensorHeadBytes) != 0) return -1;
    return WriteOwnChunk(Fourcc("gsr1"), data, length);
}

int KDAVICodec::WriteIQData(const uint8_t* data, uint32_t length, const uint8_t* head) {
    if (head && WriteOwnChunk(Fourcc("iqdh"), head, kIQHeadBytes) != 0) return -1;
    return WriteOwnChunk(Fourcc("iqd1"), data, length);
}

int KDAVICodec::WriteFileInfo(const KDFileHeader* header) {
    if (!header) return -1;
    // The record's raw bytes, sizeof(KDFileHeader) of them, go out as they lie in memory, and
    // ReadFileInfo later pads a shorter chunk back to that size.
    return WriteOwnChunk(Fourcc("kdh1"), header, sizeof *header);
}

int KDAVICodec::GetUserData(KDUserDataRecord** table, uint32_t* count, uint8_t** data, uint32_t* dataLength) {
    const AviReadContext* ctx = AVIDec::GetContext();
    // This needs both the reader's parsed context and its open file, because CollectUserData reads
    // the records from the file that the context describes.
    if (!ctx || !m_readerFile.IsOpen()) return -1;
    return CollectUserData(m_readerFile, *ctx, table, count, data, dataLength);
}

}  // namespace kd
