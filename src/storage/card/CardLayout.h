#pragma once
// The camera card's own layout: a small PC volume at the front, firmware areas, and from byte
// 0x20000000 a FAT32-style camera volume whose data area is cut into 128 MiB recording slots.
// All positions are byte offsets from the start of the drive unless said otherwise; sectors are
// 512 bytes; numbers are little-endian. The on-card records are packed and checked for size.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kd {

namespace card {

inline constexpr uint32_t kSectorSize = 512;

// Master boot record.
inline constexpr uint32_t kMbrOffset = 0;
inline constexpr uint32_t kPartitionTableAt = 0x1BE;
inline constexpr uint32_t kFirstPartitionStartAt = 0x1C6;    // u32 start sector of partition 1
inline constexpr uint32_t kFirstPartitionSectorsAt = 0x1CA;  // u32 length of partition 1
inline constexpr uint32_t kSignatureAt = 510;                // 55 AA in every boot record
inline constexpr uint8_t kSignature0 = 0x55;
inline constexpr uint8_t kSignature1 = 0xAA;

// Boot sectors.
inline constexpr uint64_t kFirstBootSectorOffset = 2048;    // the PC volume's boot sector
inline constexpr uint64_t kFirstBootSectorAltOffset = 512;  // used when the one at 2048 has no u32 size
inline constexpr uint64_t kCameraVolumeOffset = 0x20000000;
inline constexpr uint64_t kCameraVolumeSector = kCameraVolumeOffset / kSectorSize;
inline constexpr uint32_t kMaxFat32Sectors = 0xFFFFF;  // a larger FAT32 size is refused

// Firmware areas between the two volumes.
inline constexpr uint64_t kFirmwareArea1Offset = 0x1F800000;  // 504 MiB
inline constexpr uint64_t kFirmwareArea2Offset = 0x1FD00000;  // 509 MiB
inline constexpr uint32_t kFirmwareAutoProbeAt = 688632;      // image word that selects area 1
inline constexpr uint32_t kFirmwareChunkBytes = 102400;
inline constexpr uint32_t kFirmwareCheckAt = 4092;

// The camera volume's cluster 2, at D (the data offset): directory, lock map, marker, settings.
inline constexpr uint32_t kDirectoryBytes = 8192;
inline constexpr uint32_t kDirectoryEntries = 256;
inline constexpr uint32_t kLockMapOffset = 0x2000;  // from D
inline constexpr uint32_t kLockMapBytes = 512;
inline constexpr uint32_t kMarkerOffset = 0x2200;    // from D
inline constexpr uint32_t kSettingsOffset = 0x2400;  // from D
inline constexpr uint32_t kClusterBytes = 0x8000;
inline constexpr uint32_t kFirstDataCluster = 2;

// Directory entry attribute bits.
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;  // a file the system lists
inline constexpr uint8_t kAttrSkipped = 0x80;
// Lock-map flags (byte 2n + 1 of a pair) that mark a locked recording.
inline constexpr uint8_t kLockFlags = 0x0A;
// First name byte of a directory entry: the end of the directory, a deleted entry (the FAT mark,
// or the camera's 'D'), a recording slot ("PICT...").
inline constexpr uint8_t kEntryEnd = 0x00;
inline constexpr uint8_t kEntryDeleted = 0xE5;
inline constexpr uint8_t kEntryDeletedByCamera = 'D';
inline constexpr uint8_t kEntryRecording = 'P';
inline constexpr bool IsDeletedEntry(uint8_t first) { return first == kEntryDeleted || first == kEntryDeletedByCamera; }

// Recording slots.
inline constexpr uint32_t kSlotBytes = 0x8000000;                      // 128 MiB
inline constexpr uint32_t kSlotClusters = kSlotBytes / kClusterBytes;  // 4096
inline constexpr uint32_t kFirstSlotCluster = 3;
inline constexpr char kSlotNameFormat[] = "PICT%04d";

// Offsets inside a slot (from its first byte).
inline constexpr uint32_t kSlotAvihAt = 24;
inline constexpr uint32_t kSlotMicroSecPerFrameAt = 32;
inline constexpr uint32_t kSlotTotalFramesAt = 48;
inline constexpr uint32_t kSlotWidthAt = 64;
inline constexpr uint32_t kSlotHeightAt = 68;
inline constexpr uint32_t kSlotVideoStrhAt = 100;
inline constexpr uint32_t kSlotFrameRateAt = 132;  // low byte of the video stream rate
inline constexpr uint32_t kSlotVideoStrfAt = 164;
inline constexpr uint32_t kSlotStrdAt = 212;
inline constexpr uint32_t kSlotStreamDataAt = 220;
inline constexpr uint32_t kStreamDataBytes = 136;
inline constexpr uint32_t kSlotCardDateAt = kSlotStreamDataAt + 90;   // 310
inline constexpr uint32_t kSlotGainAt = kSlotStreamDataAt + 97;       // 317: X, Y, Z
inline constexpr uint32_t kSlotTypeByteAt = kSlotStreamDataAt + 101;  // 321
inline constexpr uint32_t kSlotMoviListAt = 500;                      // "LIST"
inline constexpr uint32_t kSlotMoviSizeAt = 504;                      // u32 M
inline constexpr uint32_t kSlotMoviAt = 508;                          // "movi"; idx1 offsets count from here
inline constexpr uint32_t kSlotFirstChunkAt = 512;
inline constexpr uint32_t kSlotIqBlockAt = 0x7FE8000;
inline constexpr uint32_t kSlotGSensorBlockAt = 0x7FF0000;
inline constexpr uint32_t kSlotGpsBlockAt = 0x7FF8000;

// The camera's stream data (the "strd" payload), offsets inside its 136 bytes.
inline constexpr uint32_t kStreamDataMarker = 0x4B440000;
inline constexpr uint32_t kStreamMarkerAt = 0;
inline constexpr uint32_t kStreamCardDateAt = 90;
inline constexpr uint32_t kStreamGainAt = 97;
inline constexpr uint32_t kStreamTypeByteAt = 101;
inline constexpr uint32_t kStreamChannelAt = 103;      // 1 or 3: channel 1; 2: split slot
inline constexpr uint32_t kStreamSplitOffsetAt = 104;  // u32: channel 1 starts here in the slot
inline constexpr uint8_t kStreamChannelSplit = 2;
inline constexpr char kSlavePrefix[] = "SLAV";  // name of a split slot's second part

// End blocks: magic, u32 data length, then records (IQ: behind a 12-byte head).
inline constexpr char kIqMagic[] = "KDIQ";
inline constexpr char kGSensorMagic[] = "KDGS";
inline constexpr char kGpsMagic[] = "KDGI";
inline constexpr uint32_t kEndBlockHeadBytes = 8;
inline constexpr uint32_t kIqHeadBytes = 12;  // magic, length, 4 more bytes
inline constexpr uint32_t kIqRecordBytes = 24;
inline constexpr uint32_t kGSensorRecordBytes = 8;
inline constexpr uint32_t kGpsRecordBytes = 32;

// GPS log file: "GPSL", the byte 1, a table of {u32 record offset, u32 value} pairs from byte 32
// to 131071, and 32-byte GPS records at 0x20000 + record offset.
inline constexpr char kGpsLogMagic[] = "GPSL";
inline constexpr uint32_t kGpsLogHeadBytes = 131072;
inline constexpr uint32_t kGpsLogTableAt = 32;
inline constexpr uint32_t kGpsLogPairs = 16380;
inline constexpr uint32_t kGpsLogRecordsAt = 0x20000;

// Marker sector at D + 0x2200.
inline constexpr uint32_t kMarkerVolumeSectorsAt = 2;  // u32 card sectors - 0x100000
inline constexpr uint32_t kMarkerSignatureAt = 6;      // u16 0x55AA
inline constexpr uint16_t kMarkerSignature = 0x55AA;

// Settings sector at D + 0x2400.
inline constexpr uint32_t kSettingsDigestBytes = 32;
inline constexpr uint32_t kSettingsTvSystemAt = 39;
inline constexpr uint32_t kSettingsTimeZoneMarkAt = 40;  // 'U' when byte 41 holds a time zone
inline constexpr uint32_t kSettingsTimeZoneAt = 41;
inline constexpr uint32_t kSettingsResolutionAt = 42;
inline constexpr uint32_t kSettingsFrameRateAt = 43;
inline constexpr uint32_t kSettingsMicrophoneAt = 44;
inline constexpr uint32_t kSettingsGSensorAt = 45;     // X, Y, Z
inline constexpr uint32_t kSettingsDeviceMarkAt = 48;  // 'U' when bytes 39-47 hold settings
inline constexpr uint8_t kSettingsMark = 'U';

// What the format writes.
inline constexpr uint32_t kBootImageBytes = 83968;      // partition table .. FAT16 root
inline constexpr uint32_t kPcBootSectorOffset = 0x800;  // FAT16 boot sector, sector 4
inline constexpr uint32_t kPcFat1Offset = 0xC00;
inline constexpr uint32_t kPcFat2Offset = 0x8A00;
inline constexpr uint32_t kPcRootOffset = 0x10800;
inline constexpr uint32_t kPcProgramOffset = kBootImageBytes;  // FAT16 cluster 2
inline constexpr uint32_t kPcVolumeSectors = 1032160;
inline constexpr uint32_t kFormatStampAt = 88;  // u16 in the camera boot sector
inline constexpr uint16_t kFormatStampLayout = 690;
inline constexpr uint16_t kFormatStampProgram = 692;
inline constexpr uint32_t kCameraVolumeSerial = 0x12345678;
inline constexpr uint64_t kSmallCardSectors = 0x400000;  // 2 GiB and less is refused

// Little-endian fields of on-card byte buffers.
inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void Set16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Set32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace card

#pragma pack(push, 1)

struct PartitionEntry {
    uint8_t status;
    uint8_t firstChs[3];
    uint8_t type;
    uint8_t lastChs[3];
    uint32_t firstSector;
    uint32_t sectors;
};
static_assert(sizeof(PartitionEntry) == 16);

struct MasterBootRecord {
    uint8_t code[446];
    PartitionEntry partitions[4];
    uint8_t signature[2];
};
static_assert(sizeof(MasterBootRecord) == 512);
static_assert(offsetof(MasterBootRecord, partitions) == card::kPartitionTableAt);
static_assert(offsetof(MasterBootRecord, partitions) + offsetof(PartitionEntry, firstSector) ==
              card::kFirstPartitionStartAt);
static_assert(offsetof(MasterBootRecord, partitions) + offsetof(PartitionEntry, sectors) ==
              card::kFirstPartitionSectorsAt);

// The FAT boot sector's common part (BIOS parameter block up to the 32-bit sector count).
struct FatBootCommon {
    uint8_t jump[3];
    char oemName[8];
    uint16_t bytesPerSector;
    uint8_t sectorsPerCluster;
    uint16_t reservedSectors;
    uint8_t fatCount;
    uint16_t rootEntries;
    uint16_t totalSectors16;
    uint8_t media;
    uint16_t fatSize16;
    uint16_t sectorsPerTrack;
    uint16_t heads;
    uint32_t hiddenSectors;
    uint32_t totalSectors32;
};
static_assert(sizeof(FatBootCommon) == 36);

// FAT12/16 layout.
struct Fat16BootSector {
    FatBootCommon common;
    uint8_t driveNumber;
    uint8_t reserved;
    uint8_t bootSignature;
    uint32_t volumeSerial;
    char volumeLabel[11];
    char fileSystemType[8];  // at 54
    uint8_t code[448];
    uint8_t signature[2];
};
static_assert(sizeof(Fat16BootSector) == 512);
static_assert(offsetof(Fat16BootSector, volumeLabel) == 43);
static_assert(offsetof(Fat16BootSector, fileSystemType) == 54);

// FAT32 layout.
struct Fat32BootSector {
    FatBootCommon common;
    uint32_t fatSize32;  // at 36
    uint16_t flags;
    uint16_t version;
    uint32_t rootCluster;
    uint16_t fsInfoSector;
    uint16_t backupBootSector;
    uint8_t reserved[12];
    uint8_t driveNumber;
    uint8_t reserved1;
    uint8_t bootSignature;   // at 66
    uint32_t volumeSerial;   // at 67
    char volumeLabel[11];    // at 71
    char fileSystemType[8];  // at 82; the format stamp overwrites its last two bytes
    uint8_t code[420];
    uint8_t signature[2];
};
static_assert(sizeof(Fat32BootSector) == 512);
static_assert(offsetof(Fat32BootSector, fatSize32) == 36);
static_assert(offsetof(Fat32BootSector, volumeLabel) == 71);
static_assert(offsetof(Fat32BootSector, fileSystemType) == 82);
static_assert(offsetof(Fat32BootSector, fileSystemType) + 6 == card::kFormatStampAt);

// FSInfo sector of a FAT32 volume (sector 1, copy in sector 7).
struct FatFsInfo {
    uint32_t leadSignature;  // 0x41615252
    uint8_t reserved[480];
    uint32_t structSignature;  // 0x61417272
    uint32_t freeClusters;     // 0xFFFFFFFF: not computed
    uint32_t nextFree;
    uint8_t reserved2[14];
    uint8_t signature[2];
};
static_assert(sizeof(FatFsInfo) == 512);
static_assert(offsetof(FatFsInfo, structSignature) == 484);

// One 32-byte directory entry (the FAT short entry). After loading, byte 11 holds the lock flags
// (lock-map byte 2n + 1), byte 12 the entry's directory position n (its lock-map pair: every file
// entry counts, a deleted one too), the u16 at 24 lock-map byte 2n, and the times at 14, 16 and 22
// are cleared (14-17 then carry the start offset of a split slot's second part, 22 the group
// builder's running number).
struct DirFileEntry {
    char name[8];
    char extension[3];
    uint8_t attribute;
    uint8_t index;
    uint8_t reserved;
    uint16_t createTime;
    uint16_t createDate;
    uint16_t accessDate;
    uint16_t clusterHigh;
    uint16_t writeTime;
    uint16_t writeDate;
    uint16_t clusterLow;
    uint32_t size;

    uint32_t FirstCluster() const { return (static_cast<uint32_t>(clusterHigh) << 16) | clusterLow; }
    void SetFirstCluster(uint32_t c) {
        clusterHigh = static_cast<uint16_t>(c >> 16);
        clusterLow = static_cast<uint16_t>(c & 0xFFFF);
    }
    // The signed 32-bit value at bytes 14-17: where the file starts inside its slot.
    int32_t HeaderOffset() const {
        int32_t v;
        std::memcpy(&v, &createTime, 4);
        return v;
    }
    void SetHeaderOffset(int32_t v) { std::memcpy(&createTime, &v, 4); }
};
static_assert(sizeof(DirFileEntry) == 32);
static_assert(offsetof(DirFileEntry, attribute) == 11);
static_assert(offsetof(DirFileEntry, index) == 12);
static_assert(offsetof(DirFileEntry, createTime) == 14);
static_assert(offsetof(DirFileEntry, clusterHigh) == 20);
static_assert(offsetof(DirFileEntry, writeTime) == 22);
static_assert(offsetof(DirFileEntry, writeDate) == 24);
static_assert(offsetof(DirFileEntry, clusterLow) == 26);
static_assert(offsetof(DirFileEntry, size) == 28);

// Marker sector (D + 0x2200).
struct CardMarkerSector {
    char kd[2];              // "KD"
    uint32_t volumeSectors;  // card sectors - 0x100000
    uint16_t signature;      // 0x55AA
    uint8_t zero[504];
};
static_assert(sizeof(CardMarkerSector) == 512);

// Settings sector (D + 0x2400).
struct CardSettingsSector {
    char passwordDigest[32];  // lower-case hex text digest; all zero: no password
    uint8_t zero[7];
    uint8_t tvSystem;
    uint8_t timeZoneMark;
    int8_t timeZoneHours;
    uint8_t resolution720p;
    uint8_t frameRate30;
    uint8_t microphoneOff;
    uint8_t gSensor[3];
    uint8_t deviceMark;
    uint8_t rest[463];
};
static_assert(sizeof(CardSettingsSector) == 512);
static_assert(offsetof(CardSettingsSector, tvSystem) == card::kSettingsTvSystemAt);
static_assert(offsetof(CardSettingsSector, timeZoneHours) == card::kSettingsTimeZoneAt);
static_assert(offsetof(CardSettingsSector, deviceMark) == card::kSettingsDeviceMarkAt);

// Firmware head at the start of a firmware area.
struct FirmwareHead {
    uint32_t headValue;  // the word sum of the image
    uint32_t length;
    uint8_t zero[504];
};
static_assert(sizeof(FirmwareHead) == 512);

// The camera's stream data ("strd" payload of a slot's video stream).
struct CameraStreamData {
    uint32_t marker;  // 0x4B440000
    uint8_t unknown1[86];
    uint8_t cardDate[6];  // at 90: start of the recording
    uint8_t unknown2;
    uint8_t gain[3];  // at 97: G-sensor gain X, Y, Z
    uint8_t unknown3;
    uint8_t typeByte;  // at 101
    uint8_t unknown4;
    uint8_t channel;       // at 103
    uint32_t splitOffset;  // at 104
    uint8_t unknown5[28];
};
static_assert(sizeof(CameraStreamData) == card::kStreamDataBytes);
static_assert(offsetof(CameraStreamData, cardDate) == card::kStreamCardDateAt);
static_assert(offsetof(CameraStreamData, gain) == card::kStreamGainAt);
static_assert(offsetof(CameraStreamData, typeByte) == card::kStreamTypeByteAt);
static_assert(offsetof(CameraStreamData, channel) == card::kStreamChannelAt);
static_assert(offsetof(CameraStreamData, splitOffset) == card::kStreamSplitOffsetAt);

// Head of an end block ("KDIQ", "KDGS", "KDGI").
struct EndBlockHead {
    char magic[4];
    uint32_t dataLength;
};
static_assert(sizeof(EndBlockHead) == card::kEndBlockHeadBytes);

struct GSensorRecord {
    uint16_t time;  // frame index in the clip
    int16_t x;
    int16_t y;
    int16_t z;
};
static_assert(sizeof(GSensorRecord) == card::kGSensorRecordBytes);

struct IqRecord {
    uint16_t time;
    uint8_t tuning[22];
};
static_assert(sizeof(IqRecord) == card::kIqRecordBytes);

// GPS record. Status 'A': degrees and minutes (ddmm / dddmm), speed in knots; 'C': as 'A' with
// the speed as it is; 'B': decimal degrees; 'V': no fix (only the time counts).
struct GpsRecord {
    uint16_t time;  // frame index in the clip
    char status;
    uint16_t latitude;
    uint16_t latitudeFraction;
    uint8_t latitudeDigits;
    char northSouth;
    uint16_t longitude;
    uint16_t longitudeFraction;
    uint8_t longitudeDigits;
    char eastWest;
    uint16_t speed;
    uint8_t speedFraction;
    uint8_t speedDigits;
    uint16_t course;
    uint8_t unused1[2];
    uint8_t cardDate[6];  // at 23
    uint8_t unused2[3];
};
static_assert(sizeof(GpsRecord) == card::kGpsRecordBytes);
static_assert(offsetof(GpsRecord, latitude) == 3);
static_assert(offsetof(GpsRecord, longitude) == 9);
static_assert(offsetof(GpsRecord, speed) == 15);
static_assert(offsetof(GpsRecord, course) == 19);
static_assert(offsetof(GpsRecord, cardDate) == 23);

struct GpsLogPair {
    uint32_t recordOffset;  // from 0x20000 in the log file
    uint32_t value;         // 0: unused pair
};
static_assert(sizeof(GpsLogPair) == 8);
static_assert(card::kGpsLogTableAt + card::kGpsLogPairs * sizeof(GpsLogPair) == card::kGpsLogHeadBytes);

#pragma pack(pop)

// Values of GPS records: whole + fraction / 10^digits.
double GpsFractional(uint16_t whole, uint16_t fraction, uint8_t digits);
// A coordinate of a record. Status 'A' and 'C': degrees and minutes, negative unless the
// hemisphere is 'N' or 'E'. Status 'B': decimal degrees, negated for 'S' and 'W' only when
// negateDecimal is set (the per-frame positions; the map track keeps them positive).
double GpsLatitude(const GpsRecord& r, bool negateDecimal = true);
double GpsLongitude(const GpsRecord& r, bool negateDecimal = true);
// Speed: km/h (knots x 1.852) for status 'A', the stored value for the other kinds.
double GpsSpeed(const GpsRecord& r);

}  // namespace kd
