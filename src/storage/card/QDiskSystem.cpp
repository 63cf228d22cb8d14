#include "storage/card/QDiskSystem.h"

#include <algorithm>
#include <cstring>

#include "platform/devices/DriveCatalogue.h"
#include "platform/files/DebugLog.h"
#include "platform/system/TickSource.h"
#include "storage/container/MediaTime.h"

namespace kd {

namespace {

#define KD_TRACE(...) platform::DebugOutput(__VA_ARGS__)

constexpr uint32_t kPollCycleMs = 1600;
constexpr uint32_t kPollStepMs = 100;

bool HasSignature(const uint8_t* sector) {
    return sector[card::kSignatureAt] == card::kSignature0 && sector[card::kSignatureAt + 1] == card::kSignature1;
}

// The boot-sector type: '1' FAT12/16 (type text at 54), '3' when the text at 82 is one of the
// accepted FAT32 words, '0' otherwise.
char BootSectorType(const uint8_t* sector, bool camera) {
    const char* at54 = reinterpret_cast<const char*>(sector + 54);
    const char* at82 = reinterpret_cast<const char*>(sector + 82);
    if (std::memcmp(at54, "FAT12", 5) == 0 || std::memcmp(at54, "FAT16", 5) == 0) return '1';
    if (std::memcmp(at82, "FAT32", 5) == 0) return '3';
    if (camera && (std::memcmp(at82, "KDFS ", 5) == 0 || std::memcmp(at82, "KDFAT", 5) == 0)) return '3';
    return '0';
}

// A refused load step: traced, -1.
int Refuse(const char* text) {
    KD_TRACE("%s", text);
    return -1;
}

QDiskSystem& GlobalDiskSystem() {
    static QDiskSystem system;
    return system;
}

}  // namespace

QDiskSystem* g_pQDiskSystem = &GlobalDiskSystem();

QDiskSystem::QDiskSystem() {
    // The catalogue must outlive this object (the poll thread uses it until it is joined), so it
    // is made first and, being a static too, destroyed after.
    platform::DriveCatalogue::Instance();
    m_listLock.Init("");
}

QDiskSystem::~QDiskSystem() {
    StopPoll();
    {
        EventMutexLock lock(&m_listLock);
        for (auto& item : m_openFiles) {
            item.file->RevokeDevice();
            item.file->m_fileSystem = nullptr;
        }
        m_openFiles.clear();
    }
    m_listLock.Destroy();
    if (g_pQDiskSystem == this) g_pQDiskSystem = nullptr;
}

void QDiskSystem::StartPoll() {
    m_pollWake.Reset();
    Start();
}

void QDiskSystem::StopPoll() {
    RequestStop();  // before the wake, so the woken wait sees the stop
    m_pollWake.Set();
    StopAndWait();
}

void QDiskSystem::SetDrive(std::optional<platform::ResolvedDrive> drive) {
    EventMutexLock lock(&m_listLock);
    m_drive = std::move(drive);
}

int QDiskSystem::Fail(int code, const char* text) {
    KD_TRACE("%s", text);
    CloseDevice();
    m_readers.reset();
    m_physicalDrive.store(-1);
    SetDrive(std::nullopt);
    return code;
}

int QDiskSystem::GetDriveInfo(char driveLetter, int* drive, int* partition, int64_t* sectors) {
    auto info = platform::DriveCatalogue::Instance().FindByLetter(driveLetter);
    if (!info) return -1;
    if (drive) *drive = info->physical;
    if (partition) *partition = info->partitions.empty() ? 0 : info->partitions.front().number;
    if (sectors) *sectors = static_cast<int64_t>(info->size / card::kSectorSize);
    return 0;
}

int QDiskSystem::Init(char driveLetter, int mode) {
    if (IsOpen()) Close();
    int drive = -1, partition = -1;
    int64_t sectors = 0;
    if (GetDriveInfo(driveLetter, &drive, &partition, &sectors) != 0) {
        KD_TRACE("QDiskSystem::Init() - Open drive %c failed \n", driveLetter);
        CloseDevice();
        m_physicalDrive.store(-1);
        return kNoDrive;
    }
    m_driveLetter = driveLetter;
    m_partition = partition;
    m_sectors = sectors;
    KD_TRACE("QDiskSystem::Init() - Open drive %c , Physical ID %d , Partition ID %d \n", driveLetter, drive,
             partition);
    // One look at the catalogue for the card: its files open their handles on what it found.
    std::optional<platform::ResolvedDrive> resolved = platform::DriveCatalogue::Instance().Resolve(drive);
    if (!resolved) {
        KD_TRACE("QDiskSystem::Init() - Open drive %c failed \n", driveLetter);
        CloseDevice();
        m_physicalDrive.store(-1);
        return kNoDrive;
    }
    SetDrive(resolved);
    if (mode != 1) {
        m_physicalDrive.store(drive);
        StartPoll();
        return kOk;
    }
    CloseDevice();
    // Only reads follow: the drive is opened read-only.
    if (!OpenDevice(*resolved, platform::DeviceAccess::kRead)) {
        KD_TRACE("QDiskSystem::Init() - Open Physical ID %d failed \n", drive);
        m_physicalDrive.store(-1);
        SetDrive(std::nullopt);
        return platform::IsAccessDenied(m_lastError) ? kAccessDenied : kNotOpened;
    }
    int lockError = 0;
    m_readers = platform::CardLock::Take(*resolved, platform::CardLockMode::kShared, &lockError);
    if (!m_readers) {
        return Fail(platform::IsDeviceBusy(lockError) ? kCardBusy : kNotOpened,
                    "QDiskSystem::Init() - the card's lock is held by another program \n");
    }
    m_physicalDrive.store(drive);
    if (LoadMBR() != 0) return Fail(kBadMbr, "QDiskSystem::Init() - Load MBR failed \n");
    if (LoadVBR() != 0) return Fail(kBadBootSectors, "QDiskSystem::Init() - Load VBR failed \n");
    if (!CheckKDFormat()) return Fail(kNotCameraFormat, "QDiskSystem::Init() - Not KD Disk Format \n");
    if (LoadFileEntry() != 0) return Fail(kNoDirectory, "QDiskSystem::Init() - Load file entry failed \n");
    StartPoll();
    return kOk;
}

int QDiskSystem::Close() {
    if (!IsOpen()) return 0;
    {
        // The files stay with their owners, which may be reading right now: their handles are
        // revoked (every later transfer fails), not closed under them.
        EventMutexLock lock(&m_listLock);
        for (auto& item : m_openFiles) item.file->RevokeDevice();
        m_openFiles.clear();
        m_drive.reset();
    }
    m_entries.clear();
    m_physicalDrive.store(-1);
    StopPoll();
    m_readers.reset();
    return 0;
}

bool QDiskSystem::ReadBytes(uint64_t offset, void* out, uint32_t count, const char* failText) {
    if (SetDevicePointer(static_cast<int64_t>(offset), kBegin) && ReadDevice(out, count)) return true;
    KD_TRACE("%s", failText);
    CloseDevice();
    return false;
}

int QDiskSystem::LoadMBR() {
    if (!IsDeviceOpen()) return -1;
    if (!ReadSector(card::kMbrOffset, m_mbr, "QDiskSystem::LoadMBR() - Read MBR data failed \n")) return -1;
    if (!HasSignature(m_mbr)) return Refuse("QDiskSystem::LoadMBR() - Signature !=0xAA55 \n");
    return 0;
}

int QDiskSystem::LoadVBR() {
    if (!IsDeviceOpen() || !HasSignature(m_mbr)) return -1;
    if (!ReadSector(card::kFirstBootSectorOffset, m_firstBoot,
                    "QDiskSystem::LoadVBR() - Read first partition failed 1\n"))
        return -1;
    if (!HasSignature(m_firstBoot)) return Refuse("QDiskSystem::LoadVBR() - Signature != 0xAA55 \n");
    if (card::Get32(m_firstBoot + 32) == 0 && !ReadSector(card::kFirstBootSectorAltOffset, m_firstBoot,
                                                          "QDiskSystem::LoadVBR() - Read First Partition Failed 2\n"))
        return -1;
    m_firstType = BootSectorType(m_firstBoot, false);
    if (m_firstType == '0') return Refuse("QDiskSystem::LoadVBR() - Unknown File System Type 1\n");
    if (!HasSignature(m_firstBoot)) return Refuse("QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 \n");
    if (!ReadSector(card::kCameraVolumeOffset, m_secondBoot,
                    "QDiskSystem::LoadVBR() - Read Second Partition Failed \n"))
        return -1;
    m_secondType = BootSectorType(m_secondBoot, true);
    if (m_secondType == '0') return Refuse("QDiskSystem::LoadVBR() - Unknown File System Type 2\n");
    if (!HasSignature(m_secondBoot)) return Refuse("QDiskSystem::LoadVBR() - bs_fat_2.bs_fat1.Signature !=0xAA55 \n");
    return 0;
}

bool QDiskSystem::CheckKDFormat() {
    if (!IsOpen()) return false;
    if (m_firstType == '1') return std::memcmp(m_firstBoot + 3, "KDFAT", 5) == 0;
    if (m_firstType == '3') return std::memcmp(m_firstBoot + 71, "KDFS", 4) == 0;
    return false;
}

uint32_t QDiskSystem::GetDataOffset() {
    const uint8_t* b = m_secondBoot;
    if (card::Get16(b + 11) != card::kSectorSize) return 0;
    uint64_t fatSize = 0;
    if (m_secondType == '1') {
        fatSize = card::Get16(b + 22);
    } else if (m_secondType == '3') {
        fatSize = card::Get32(b + 36);
        if (fatSize > card::kMaxFat32Sectors) return 0;
    } else {
        return 0;
    }
    // In 64 bits: an offset that does not fit 32 bits is refused rather than wrapped.
    uint64_t offset = (card::Get16(b + 14) + b[16] * fatSize) * card::kSectorSize;
    return offset > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(offset);
}

int QDiskSystem::LoadFileEntry() {
    m_entries.clear();
    uint32_t offset = GetDataOffset();
    if (offset == 0) {
        KD_TRACE("QDiskSystem::LoadFileEntry() - Get VBR Size 0 \n");
        return -1;
    }
    m_dataOffset = static_cast<int64_t>(card::kCameraVolumeOffset + offset);
    std::vector<DirFileEntry> raw(card::kDirectoryEntries);
    if (!ReadBytes(static_cast<uint64_t>(m_dataOffset), raw.data(), card::kDirectoryBytes,
                   "QDiskSystem::LoadFileEntry() - Read File Entry Failed \n"))
        return -1;
    uint8_t lockMap[card::kLockMapBytes] = {};
    m_lockMapRead =
        SetDevicePointer(m_dataOffset + card::kLockMapOffset, kBegin) && ReadDevice(lockMap, sizeof lockMap);
    if (!m_lockMapRead) {
        // Never shown as unlocked: every recording counts as locked until the map can be read.
        KD_TRACE("QDiskSystem::LoadFileEntry() - Read Lock Map Failed \n");
        std::memset(lockMap, 0, sizeof lockMap);
        for (size_t n = 1; n < sizeof lockMap; n += 2) lockMap[n] = card::kLockFlags;
    }
    // Entries the system lists take the lock-map pairs in order. A deleted entry keeps its pair
    // (the pairs of the entries behind it stay theirs) but is no recording: it is not listed.
    size_t n = 0;
    for (const auto& entry : raw) {  // 256 entries: every pair lies in the map
        if (entry.attribute & (card::kAttrDirectory | card::kAttrSkipped)) continue;
        if (!(entry.attribute & card::kAttrArchive)) continue;
        if (!card::IsDeletedEntry(static_cast<uint8_t>(entry.name[0]))) {
            DirFileEntry e = entry;
            e.index = static_cast<uint8_t>(n);
            e.createTime = e.createDate = e.writeTime = 0;
            e.writeDate = lockMap[2 * n];
            e.attribute = lockMap[2 * n + 1];
            m_entries.push_back(e);
        }
        ++n;
    }
    SetDevicePointer(0, kBegin);
    if (EventCallback callback = m_callback.load()) callback(kEventDirectoryLoaded);
    return 0;
}

int QDiskSystem::AddFileEntry(const DirFileEntry& entry) {
    m_entries.push_back(entry);
    return 0;
}

namespace {

constexpr char kPositionMark = QDiskSystem::kPositionMark;

// The 8 name bytes of a path (padded with spaces) and its position (-1 when it names none);
// false for a path of neither form.
bool ParseCardPath(const std::string& path, char name[8], int* position) {
    if (path.empty()) return false;
    std::memset(name, ' ', 8);
    std::memcpy(name, path.data(), std::min<size_t>(path.size(), 8));
    *position = -1;
    if (path.size() <= 8) return true;
    if (path[8] != kPositionMark) return false;
    const std::string digits = path.substr(9);
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *position = std::stoi(digits);
    return *position < static_cast<int>(card::kDirectoryEntries);
}

}  // namespace

std::string QDiskSystem::PositionedPath(const std::string& name, int position) {
    std::string path = name.substr(0, 8);
    path.resize(8, ' ');
    return path + kPositionMark + std::to_string(position);
}

std::string QDiskSystem::PathOf(const std::string& name, int position) const {
    char wanted[8];
    int ignored = -1;
    if (!ParseCardPath(name.substr(0, 8), wanted, &ignored)) return name;
    const auto same = std::count_if(m_entries.begin(), m_entries.end(),
                                    [&](const DirFileEntry& e) { return std::memcmp(e.name, wanted, 8) == 0; });
    return same > 1 ? PositionedPath(name, position) : std::string(wanted, 8);
}

int QDiskSystem::OpenFile(const std::string& path, QDiskFileIO* file, char mode) {
    char wanted[8];
    int position = -1;
    if (!file || !ParseCardPath(path, wanted, &position)) return -1;
    EventMutexLock lock(&m_listLock);
    const DirFileEntry* found = nullptr;
    int named = 0;
    for (const DirFileEntry& e : m_entries) {
        if (std::memcmp(e.name, wanted, 8) != 0) continue;
        ++named;
        if (position < 0 ? !found : e.index == position) found = &e;
        if (position >= 0 && found) break;
    }
    if (!found) return -1;
    if (position < 0 && named > 1) {
        // A damaged directory: the first of the entries need not be the one meant.
        KD_TRACE("QDiskSystem::OpenFile() - %.8s names %d entries: opened by position only \n", wanted, named);
        return -1;
    }
    const DirFileEntry entry = *found;
    FileWindow window;
    if (m_physicalDrive.load() < 0 || !m_drive || !WindowOf(entry, &window)) return -1;
    const auto access = mode == 'w' ? platform::DeviceAccess::kReadWrite : platform::DeviceAccess::kRead;
    if (!file->OpenDevice(*m_drive, access)) return -1;
    if (!PlaceWindow(window, entry.size, file)) {
        file->CloseDevice();
        return -1;
    }
    RegisterLocked(file, mode);
    return 0;
}

bool QDiskSystem::WindowOf(const DirFileEntry& entry, FileWindow* window) const {
    const uint32_t cluster = entry.FirstCluster();
    if (cluster < card::kFirstDataCluster) return false;
    window->start = m_dataOffset + static_cast<int64_t>(cluster - card::kFirstDataCluster) * card::kClusterBytes;
    window->headerOffset = entry.HeaderOffset();
    if (window->headerOffset < 0) return false;
    window->extent = std::max<uint64_t>(static_cast<uint64_t>(window->headerOffset) + entry.size, card::kSlotBytes);
    return static_cast<uint64_t>(window->headerOffset) < window->extent;
}

bool QDiskSystem::PlaceWindow(const FileWindow& window, uint64_t size, QDiskFileIO* file) {
    if (static_cast<uint64_t>(window.start) >= file->DeviceSize()) return false;
    file->m_headerOffset = 0;
    file->SetWindow(window.start, size);
    file->SetHeaderOffset(window.headerOffset);
    file->SetReadExtent(window.extent);
    return true;
}

void QDiskSystem::RegisterLocked(QDiskFileIO* file, char mode) {
    file->m_fileSystem = this;
    m_openFiles.push_back(IO_LIST{file, mode});
}

int QDiskSystem::RemoveOpenFile(QDiskFileIO* file) {
    EventMutexLock lock(&m_listLock);
    m_openFiles.erase(std::remove_if(m_openFiles.begin(), m_openFiles.end(),
                                     [file](const IO_LIST& item) { return item.file == file; }),
                      m_openFiles.end());
    return 0;
}

size_t QDiskSystem::OpenFileCount() {
    EventMutexLock lock(&m_listLock);
    return m_openFiles.size();
}

std::vector<GPSLOG_LIST> QDiskSystem::GetGPSLogList() {
    std::vector<GPSLOG_LIST> list;
    // One handle for the whole search: each entry's window is placed on it in turn.
    QDiskFileIO log;
    {
        EventMutexLock lock(&m_listLock);
        if (m_physicalDrive.load() < 0 || !m_drive || !log.OpenDevice(*m_drive, platform::DeviceAccess::kRead))
            return list;
        RegisterLocked(&log, 'r');
    }
    std::vector<uint8_t> head(card::kGpsLogHeadBytes);
    bool found = false;
    for (const auto& entry : m_entries) {
        FileWindow window;
        if (!WindowOf(entry, &window) || !PlaceWindow(window, entry.size, &log)) continue;
        // The magic first, so that a card full of recordings costs one sector per file.
        if (log.Read(head.data(), card::kSectorSize) == card::kSectorSize &&
            std::memcmp(head.data(), card::kGpsLogMagic, 4) == 0 && log.Seek(0, 0) == 0 &&
            log.Read(head.data(), card::kGpsLogHeadBytes) == card::kGpsLogHeadBytes) {
            found = true;
            break;
        }
    }
    if (!found) return list;
    const uint64_t fileSize = static_cast<uint64_t>(log.Position(2));
    // The pairs in use whose record lies inside the log file, from the table in the head.
    const auto pairAt = [&head](uint32_t i) {
        GpsLogPair pair;
        std::memcpy(&pair, head.data() + card::kGpsLogTableAt + i * sizeof pair, sizeof pair);
        return pair;
    };
    const auto recordAt = [](const GpsLogPair& pair) { return uint64_t{card::kGpsLogRecordsAt} + pair.recordOffset; };
    const auto inUse = [&](const GpsLogPair& pair) {
        return pair.value != 0 && recordAt(pair) + card::kGpsRecordBytes <= fileSize;
    };
    uint64_t recordsEnd = 0;
    size_t used = 0;
    for (uint32_t i = 0; i < card::kGpsLogPairs; ++i) {
        const GpsLogPair pair = pairAt(i);
        if (!inUse(pair)) continue;
        recordsEnd = std::max(recordsEnd, recordAt(pair) + card::kGpsRecordBytes);
        ++used;
    }
    // The records are read a span of sectors at a time, from the first one the span lacks up
    // to the last record at most: a log written in table order costs one read per span, any
    // other one read per record at most, and no sector is read that holds no record wanted.
    // Each date is converted once, for the sort.
    struct Timed {
        int64_t time;
        GPSLOG_LIST item;
    };
    std::vector<Timed> timed;
    timed.reserve(used);
    CardDateTimes times;
    constexpr uint64_t kSpanBytes = 64 * 1024;
    recordsEnd = std::min((recordsEnd + card::kSectorSize - 1) / card::kSectorSize * card::kSectorSize, fileSize);
    std::vector<uint8_t> span(std::min(kSpanBytes, recordsEnd));
    uint64_t spanAt = 0, spanBytes = 0;
    for (uint32_t i = 0; i < card::kGpsLogPairs && used > 0; ++i) {
        const GpsLogPair pair = pairAt(i);
        if (!inUse(pair)) continue;
        const uint64_t at = recordAt(pair);
        --used;
        GpsRecord record;
        if (at < spanAt || at + sizeof record > spanAt + spanBytes) {
            spanAt = at / card::kSectorSize * card::kSectorSize;
            spanBytes = std::min<uint64_t>(span.size(), recordsEnd - spanAt);
            if (log.Seek(static_cast<int64_t>(spanAt), 0) < 0 ||
                log.Read(span.data(), static_cast<uint32_t>(spanBytes)) != spanBytes) {
                // A span that cannot be read whole: this record alone.
                spanBytes = 0;
                if (log.Seek(static_cast<int64_t>(at), 0) < 0 || log.Read(&record, sizeof record) != sizeof record)
                    continue;
            }
        }
        if (spanBytes) std::memcpy(&record, span.data() + (at - spanAt), sizeof record);
        if (record.status != 'A') continue;
        Timed t;
        std::memcpy(t.item.date, record.cardDate, 6);
        t.item.offset = static_cast<uint32_t>(at);
        t.item.value = pair.value;
        t.time = times(t.item.date);
        timed.push_back(t);
    }
    log.Close();
    const auto earlier = [](const Timed& a, const Timed& b) { return a.time < b.time; };
    if (!std::is_sorted(timed.begin(), timed.end(), earlier)) std::stable_sort(timed.begin(), timed.end(), earlier);
    list.reserve(timed.size());
    for (const Timed& t : timed) list.push_back(t.item);
    return list;
}

int QDiskSystem::ThreadFunction() {
    uint8_t sector[card::kSectorSize];
    for (;;) {
        // One cycle of 1.6 s on the tick source, watching the stop request at least every 100 ms;
        // the wait runs to a deadline, so late wake-ups do not stretch the cycle.
        if (!platform::WaitForTick(
                platform::TickMs() + kPollCycleMs, kPollStepMs, [this] { return IsStopRequested(); }, &m_pollWake))
            return 0;
        const int drive = m_physicalDrive.load();
        if (drive == -1) continue;
        QDiskFileIO probe;
        bool present = probe.OpenDevice(drive, platform::DeviceAccess::kRead, true) &&
                       probe.SetDevicePointer(0, kBegin) && probe.ReadDevice(sector, sizeof sector);
        probe.CloseDevice();
        if (present) continue;
        if (EventCallback callback = m_callback.load()) callback(kEventCardGone);
        return 0;
    }
}

}  // namespace kd
