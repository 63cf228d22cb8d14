#pragma once
// What both codecs share: the reader (AVIDec) and the writer (AVIEnc), each over a file object
// of its own, the KDCodecInstance interface with its buffer release, and the user-data table of
// the open recording. The reader and writer parts share operation names (Open, Close, IsOpen,
// LastError, GetContext): call them as AVIDec:: or AVIEnc::, or hold the interface pointers.
#include <cstdint>
#include <cstdlib>

#include "storage/container/AVIDec.h"
#include "storage/container/AVIEnc.h"
#include "storage/container/KDCodecFiles.h"
#include "storage/container/KDCodecInstance.h"
#include "storage/container/KDUserData.h"

namespace kd {

template <class File>
class KDCodecBase : protected KDCodecFiles<File>, public AVIDec, public AVIEnc, public KDCodecInstance {
public:
    KDCodecBase() : AVIDec(&this->m_readerFile), AVIEnc(&this->m_writerFile) {}
    // Closes the writer (which finishes an open file) and the reader; the files close after.
    ~KDCodecBase() override {
        AVIEnc::Close();
        AVIDec::Close();
    }
    KDCodecBase(const KDCodecBase&) = delete;
    KDCodecBase& operator=(const KDCodecBase&) = delete;

    void FreeData(void* data) override { std::free(data); }

    // The user-data records of the open recording (KDUserData.h); the buffers go to FreeData.
    int GetUserData(KDUserDataRecord** table, uint32_t* count, uint8_t** data, uint32_t* dataLength) {
        const AviReadContext* ctx = AVIDec::GetContext();
        if (!ctx || !this->m_readerFile.IsOpen()) return -1;
        return CollectUserData(this->m_readerFile, *ctx, table, count, data, dataLength);
    }

    File& ReaderFile() { return this->m_readerFile; }
};

}  // namespace kd
