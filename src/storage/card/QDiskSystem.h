#pragma once
// The camera card's file system: finds the drive behind a letter, checks the master boot record,
// the two boot sectors and the camera's format, loads the directory with the lock values, opens
// card files by their 8-character names as windows of the drive, watches the card (a poll every
// 1.6 s) and lists the GPS log. One global object; card files reach it through g_pQDiskSystem.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/CardLock.h"
#include "platform/devices/DriveCatalogue.h"
#include "platform/system/Event.h"
#include "storage/card/CardLayout.h"
#include "storage/card/QDiskFileIO.h"
#include "storage/threads/EventMutex.h"
#include "storage/threads/MoxThread.h"

namespace kd {

#pragma pack(push, 1)
// One open card file: the file object (not owned) and its mode, 'r' or 'w'.
struct IO_LIST {
    QDiskFileIO* file;
    char mode;
};

// One record of the GPS log: its card date, its byte offset in the log file (0x20000 + table
// offset) and the table's value.
struct GPSLOG_LIST {
    uint8_t date[6];
    uint32_t offset;
    uint32_t value;
};
#pragma pack(pop)
static_assert(sizeof(GPSLOG_LIST) == 14);

class QDiskSystem : public QDiskFileIO, public MoxThread<QDiskSystem> {
public:
    // Card-event callback codes.
    static constexpr int kEventCardGone = 1;         // on the presence thread
    static constexpr int kEventDirectoryLoaded = 2;  // on the thread that loaded it
    using EventCallback = void (*)(int code);

    // Init result codes.
    static constexpr int kOk = 0;
    static constexpr int kNoDrive = -1;
    static constexpr int kNotOpened = -2;
    static constexpr int kBadMbr = -3;
    static constexpr int kBadBootSectors = -4;
    static constexpr int kNotCameraFormat = -5;
    static constexpr int kNoDirectory = -6;
    static constexpr int kAccessDenied = -8;  // the drive may not be read
    static constexpr int kCardBusy = -20;     // another program is changing the card (it holds its lock)

    QDiskSystem();
    // Stops and joins the presence thread, revokes the files still open.
    ~QDiskSystem() override;

    void SetEventCallback(EventCallback callback) { m_callback.store(callback); }
    // A card is open (its physical drive is known).
    bool IsOpen() const override { return m_physicalDrive.load() != -1; }

    // mode 1 opens and loads the card (for reading only: a card that may only be read opens) and
    // holds its lock shared until Close, for every reader of it in this process (playback,
    // snapshots, saves, KML); any other mode only looks the drive up and starts the poll.
    int Init(char driveLetter, int mode);
    // Revokes the open card files, clears the directory, lets the card's lock go and stops the
    // poll thread.
    int Close() override;

    int GetDriveInfo(char driveLetter, int* drive, int* partition, int64_t* sectors);
    int LoadMBR();
    int LoadVBR();
    bool CheckKDFormat();
    uint32_t GetDataOffset();
    int LoadFileEntry();

    // Read without a lock (the owner stops readers before reloading).
    const std::vector<DirFileEntry>& GetFileEntries() const { return m_entries; }
    int AddFileEntry(const DirFileEntry& entry);
    // Entry i, for the recording-group builder to mark (readers are stopped); null past the end.
    DirFileEntry* FileEntryAt(size_t i) { return i < m_entries.size() ? &m_entries[i] : nullptr; }

    // Opens a card file as a window of the drive for file. path is the file's 8 name bytes
    // (shorter names are padded with spaces), optionally followed by "@N": the entry of that name
    // whose directory position (DirFileEntry::index, its lock-map pair) is N. A name that more
    // than one entry carries (a damaged directory) opens only with its position. 0, or -1 (no
    // such entry, an ambiguous name, drive not opened, entry outside the drive).
    int OpenFile(const std::string& path, QDiskFileIO* file, char mode);
    // Between the name and the position of a path.
    static constexpr char kPositionMark = '@';
    // The path of the entry with that name and directory position: "NAME@N".
    static std::string PositionedPath(const std::string& name, int position);
    // The same, or the name alone when only that entry carries it (the path playback lists).
    std::string PathOf(const std::string& name, int position) const;
    int RemoveOpenFile(QDiskFileIO* file);
    size_t OpenFileCount();

    std::vector<GPSLOG_LIST> GetGPSLogList();

    int64_t GetDataStart() const { return m_dataOffset; }
    // Whether the last LoadFileEntry read the lock map; when it could not, every listed
    // recording carries the lock flags.
    bool LockMapRead() const { return m_lockMapRead; }
    char GetFirstType() const { return m_firstType; }
    char GetSecondType() const { return m_secondType; }

protected:
    int ThreadFunction() override;

private:
    void StartPoll();
    void StopPoll();
    void SetDrive(std::optional<platform::ResolvedDrive> drive);
    // The Init failure path: the device closed, no drive.
    int Fail(int code, const char* text);
    // count bytes (one sector) at offset; a failed read is traced with failText and closes the
    // device.
    bool ReadBytes(uint64_t offset, void* out, uint32_t count, const char* failText);
    bool ReadSector(uint64_t offset, uint8_t* sector, const char* failText) {
        return ReadBytes(offset, sector, card::kSectorSize, failText);
    }
    // Where an entry's file lies on the drive.
    struct FileWindow {
        int64_t start;         // of the slot
        int32_t headerOffset;  // file position 0, from the start
        uint64_t extent;       // how far reads may reach from the start
    };
    // False for an entry no file opens on (no data cluster, a header offset outside its slot).
    bool WindowOf(const DirFileEntry& entry, FileWindow* window) const;
    // Points file (its device open) at the window; false when the window starts past the drive.
    static bool PlaceWindow(const FileWindow& window, uint64_t size, QDiskFileIO* file);
    // Under m_listLock: file joins the open-file list (its device revoked when the card closes).
    void RegisterLocked(QDiskFileIO* file, char mode);

    uint8_t m_mbr[512] = {};
    uint8_t m_firstBoot[512] = {};
    uint8_t m_secondBoot[512] = {};
    char m_firstType = '0';
    char m_secondType = '0';
    std::vector<DirFileEntry> m_entries;
    std::atomic<int> m_physicalDrive{-1};
    // The open card's drive, looked up once at Init: its files open their handles on it (under
    // m_listLock).
    std::optional<platform::ResolvedDrive> m_drive;
    // The readers' hold on the card's lock while it is open (mode 1).
    std::unique_ptr<platform::CardLock> m_readers;
    // Set to stop the presence poll: its wait ends at once.
    platform::Event m_pollWake{true};
    int m_partition = -1;
    char m_driveLetter = 0;
    int64_t m_dataOffset = 0;
    int64_t m_sectors = 0;
    bool m_lockMapRead = false;
    std::vector<IO_LIST> m_openFiles;
    std::atomic<EventCallback> m_callback{nullptr};
    EventMutex m_listLock;
};

// The one card file system of the process.
extern QDiskSystem* g_pQDiskSystem;

}  // namespace kd
