#pragma once
// A recording on disk with the maker's data: the reader (AVIDec) and the writer (AVIEnc), each
// over a DiskFileIO of its own, and the maker's chunks behind the RIFF chunk ("gps1",
// "gsrh" + "gsr1", "iqdh" + "iqd1", "kdh1"). The reader and writer parts share operation names
// (Open, Close, IsOpen, LastError, GetContext): call them as AVIDec:: or AVIEnc::.
#include <cstdint>
#include <vector>

#include "storage/AVIDec.h"
#include "storage/AVIEnc.h"
#include "storage/DiskFileIO.h"
#include "storage/KDCodecFiles.h"
#include "storage/KDCodecInstance.h"
#include "storage/KDUserData.h"

namespace kd {

class KDAVICodec : private KDCodecFiles<DiskFileIO>, public AVIDec, public AVIEnc, public KDCodecInstance {
public:
    KDAVICodec();
    // Closes the reader and the writer (which finishes an open file) and both files.
    ~KDAVICodec() override;
    KDAVICodec(const KDAVICodec&) = delete;
    KDAVICodec& operator=(const KDAVICodec&) = delete;

    // KDCodecInstance, from the reader's file. A missing "gsrh" or "iqdh" leaves the head zero;
    // a longer one fills only the head.
    uint8_t* ReadGPSData(uint32_t* length) override;
    uint8_t* ReadGSensorData(uint32_t* length, uint8_t* head) override;
    uint8_t* ReadIQData(uint32_t* length, uint8_t* head) override;
    KDFileHeader* ReadFileInfo(uint32_t* length) override;
    void FreeData(void* data) override { std::free(data); }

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

    // The user-data records of the open recording (KDUserData.h); the buffers go to FreeData.
    int GetUserData(KDUserDataRecord** table, uint32_t* count, uint8_t** data, uint32_t* dataLength);

    // A chunk of the maker behind the RIFF chunk of the open file: the file must begin with
    // "RIFF" or "KDFF" (a protected file's plain window supplies them). False when there is none.
    bool FindOwnChunk(uint32_t fourcc, std::vector<uint8_t>* data);

    DiskFileIO& ReaderFile() { return m_readerFile; }
    DiskFileIO& WriterFile() { return m_writerFile; }

private:
    uint8_t* ChunkData(uint32_t fourcc, uint32_t* length);
    int WriteOwnChunk(uint32_t fourcc, const void* data, uint32_t length);
};

}  // namespace kd
