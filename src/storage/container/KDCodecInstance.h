#pragma once
// The maker's data of a recording: GPS track, G-sensor samples, IQ (picture-tuning) records and
// the file-info record. A backup file keeps them in chunks of their own behind the RIFF chunk;
// a card slot at fixed places inside its 128 MiB. KDAVICodec and KDCardAVICodec implement it.
//
// Every buffer handed out is the caller's, freed with FreeData (or held in a KDDataPtr).
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "storage/container/KDFileHeader.h"

namespace kd {

// G-sensor head: u32 length of the G-sensor data, then the gain bytes X, Y and Z.
inline constexpr uint32_t kGSensorHeadBytes = 7;
// IQ head: the first 12 bytes of the card's IQ block ("KDIQ", u32 length, 4 more bytes).
inline constexpr uint32_t kIQHeadBytes = 12;

struct KDDataFree {
    void operator()(void* p) const { std::free(p); }
};
template <class T = uint8_t>
using KDDataPtr = std::unique_ptr<T, KDDataFree>;

class KDCodecInstance {
public:
    virtual ~KDCodecInstance() = default;

    // The GPS records (32 bytes each); null when there are none (*length is then left as it is).
    virtual uint8_t* ReadGPSData(uint32_t* length) = 0;
    // The G-sensor records (8 bytes each); head (7 bytes, may be null) gets the G-sensor head,
    // zero where it is not known.
    virtual uint8_t* ReadGSensorData(uint32_t* length, uint8_t* head) = 0;
    // The IQ records (24 bytes each); head (12 bytes, may be null) gets the IQ head.
    virtual uint8_t* ReadIQData(uint32_t* length, uint8_t* head) = 0;
    // The file-info record; *length is the record's stored length (177, or what an older file
    // holds: the record then reads as zero behind it). Null when there is none.
    virtual KDFileHeader* ReadFileInfo(uint32_t* length) = 0;
    virtual void FreeData(void* data) = 0;
};

}  // namespace kd
