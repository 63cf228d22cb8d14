#pragma once
// A recording on disk with the maker's data: the reader (AVIDec) and the writer (AVIEnc), each
// over a DiskFileIO of its own, and the maker's chunks behind the RIFF chunk ("gps1",
// "gsrh" + "gsr1", "iqdh" + "iqd1", "kdh1").
#include <cstdint>
#include <vector>

#include "storage/container/DiskFileIO.h"
#include "storage/container/KDCodecBase.h"

namespace kd {

class KDAVICodec : public KDCodecBase<DiskFileIO> {
public:
    // KDCodecInstance, from the reader's file. A missing "gsrh" or "iqdh" leaves the head zero;
    // a longer one fills only the head.
    uint8_t* ReadGPSData(uint32_t* length) override;
    uint8_t* ReadGSensorData(uint32_t* length, uint8_t* head) override;
    uint8_t* ReadIQData(uint32_t* length, uint8_t* head) override;
    KDFileHeader* ReadFileInfo(uint32_t* length) override;

    // The maker's chunks, appended behind the recording being written: after its index (or its
    // last segment), which the first of them writes when WriteIndex has not been called. No
    // video or audio can be written after them. Data of length 0 adds no chunk (a chunk of size
    // 0 would end the lookup of every chunk behind it). 0 when all bytes were written, else -1.
    int WriteGPSData(const uint8_t* data, uint32_t length);
    // "gsrh" with the 7 head bytes when head is given, then "gsr1".
    int WriteGSensorData(const uint8_t* data, uint32_t length, const uint8_t* head);
    // "iqdh" with the 12 head bytes when head is given, then "iqd1".
    int WriteIQData(const uint8_t* data, uint32_t length, const uint8_t* head);
    int WriteFileInfo(const KDFileHeader* header);

    // A chunk of the maker behind the RIFF chunk of the open file: the file must begin with
    // "RIFF" or "KDFF" (a protected file's plain window supplies them). False when there is none.
    bool FindOwnChunk(uint32_t fourcc, std::vector<uint8_t>* data);

    DiskFileIO& WriterFile() { return m_writerFile; }

private:
    uint8_t* ChunkData(uint32_t fourcc, uint32_t* length);
    // head (headBytes, when given) := the start of chunk fourcc, zero where it is shorter or missing.
    void ReadHead(uint32_t fourcc, uint8_t* head, uint32_t headBytes);
    int WriteOwnChunk(uint32_t fourcc, const void* data, uint32_t length);
    // Chunk headId with the head (when given), then chunk dataId.
    int WriteWithHead(uint32_t headId, const uint8_t* head, uint32_t headBytes, uint32_t dataId, const uint8_t* data,
                      uint32_t length);
};

}  // namespace kd
