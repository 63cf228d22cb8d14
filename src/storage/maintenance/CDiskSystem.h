#pragma once
// Card maintenance: format into the camera's layout and back to a plain PC volume, the settings
// sector (password, time zone, device options), firmware upload and the speed test. Each
// operation opens the card's raw drive, does its work and closes it again; the card is named by
// a drive text whose first character is its letter in the drive catalogue.
//
// Every check (drive size, geometry, slots, image, mounted volumes) passes before the first
// write, and every write is checked: a failed write fails the operation. An operation that writes
// holds the card's exclusive lock from its open to its close (kMaintCardBusy while another
// program reads or changes the card, or another writer of this one holds it; the card open for
// playback in this process does not refuse it: platform::CardLock); the password check holds it
// shared. A card that opens for reading only is refused by every writer at its open, before
// anything is dismounted or written (kMaintCardReadOnly). The settings writers read the sector
// again just before they write and write only the bytes they change.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/devices/DriveCatalogue.h"
#include "storage/card/CStoReader.h"
#include "storage/card/CardSettingsSector.h"

namespace kd {

// Progress of a long operation, in percent, on the calling thread.
using MaintProgressFn = void (*)(void* user, int percent);

// Results of the maintenance operations.
enum MaintResult : int {
    kMaintOk = 0,
    kMaintFailed = -1,  // drive not found or not opened, card too small, layout missing, I/O failed
    kMaintOldPasswordMissing = -2,
    kMaintOldPasswordWrong = -3,
    kMaintPasswordRefused = -4,
    kMaintImageRefused = -5,  // firmware image not accepted
    kMaintNoMemory = -6,
    kMaintSmallCard = -8,  // 2 GiB or less (password check and format)
    kMaintWriteFailed = -12,
    kMaintAccessDenied = -13,       // the drive may not be opened for writing (password check)
    kMaintVolumeBusy = -14,         // a file system on the card stays mounted: nothing written
    kMaintSettingsMisplaced = -15,  // the settings sector does not lie where the directory is
    kMaintSizeRefused = -16,        // the card's size does not fit the volume (too large or too small)
    kMaintReadFailed = -17,
    kMaintLayoutLost = -18,    // the layout just written was not found again on the card
    kMaintEjectFailed = -19,   // formatted, but the medium could not be ejected
    kMaintCardBusy = -20,      // another program or card job holds the card: nothing written
    kMaintCardReadOnly = -21,  // the card may only be read (write-protected, read permission alone): nothing written
    kMaintFirmwareTooLarge = -22,  // the image does not fit the firmware area it goes to: nothing written
};

// What a result code means, in a few words (for messages and kdtool).
const char* MaintResultText(int result);

namespace cardfmt {
struct FirmwarePlacement;
}
// The result the firmware upload gives for a placement before it opens the card: kMaintOk, or
// kMaintImageRefused (not accepted), or kMaintFirmwareTooLarge (it does not fit its area). The
// upload and the check of a file both go by it.
int FirmwarePlacementResult(const cardfmt::FirmwarePlacement& place);

class CDiskSystem : public CStoReader {
public:
    CDiskSystem() = default;
    ~CDiskSystem() override = default;

    // Looks the drive letter (the text's first character) up in the drive catalogue. With
    // refuseSmall, a card of 0x400000 sectors or less gives false and error -8; any other
    // failure gives false and -1; success true and 0.
    bool GetDriveInfo(const std::string& drive, int* deviceNumber, int* partitionNumber, uint64_t* sectors,
                      bool refuseSmall, int* error);
    static bool GetDiskGeometry(uint64_t sectors, uint16_t* cylinders, uint8_t* heads, uint8_t* sectorsPerTrack);
    // FAT32 volume over the open drive: type 1 plain PC volume at sector 0 (with progress),
    // type 2 camera volume at sector 0x100000.
    bool WriteBootSector(uint64_t sectors, int type, MaintProgressFn progress, void* user);
    // Finds the camera volume's directory cluster from its boot sector; with write, also lays
    // out the slots (directory, lock map, marker, FAT chains). Returns D - 0x20000000 in bytes,
    // or 0 when the camera volume is not found or a transfer failed. buffer1 and buffer2 are
    // 512-byte scratch sectors.
    uint32_t CreateRecordFiles(uint64_t sectors, uint8_t* buffer1, uint8_t* buffer2, bool write);
    static int GetFSType(const uint8_t* bootSector);
    // Long-name entries and short entry of a file at cluster 2 into a directory buffer; the
    // bytes used, or 0 when they do not fit.
    static size_t WriteFileEntry(const std::string& name, uint32_t size, uint8_t* directory, size_t room);
    // The computer's standard-time offset in whole hours east of UTC, truncated toward zero.
    static int8_t GetTimeZoneBias();

    // image/imageSize: the boot-record template (83,968 bytes; null for the built-in one).
    // error: why it failed (a MaintResult, never 0 after a failure); 0 after a format, or
    // kMaintEjectFailed when the card is formatted but could not be ejected.
    bool FormatCard(const std::string& drive, const uint8_t* image, size_t imageSize, MaintProgressFn progress,
                    void* user, int* error);
    // error (when given): why it failed, as for the format.
    bool RemoveCardFormat(const std::string& drive, MaintProgressFn progress, void* user, int* error = nullptr);

    int CheckPassword(const std::string& drive, const std::u16string& password);
    int ChangePassword(const std::string& drive, const std::u16string& oldPassword, const std::u16string& newPassword);
    int SetTimeZone(const std::string& drive, int8_t hours);
    int WriteDeviceSettings(const std::string& drive, uint8_t resolution, uint8_t frameRate, uint8_t tvOut,
                            uint8_t microphone, uint8_t x, uint8_t y, uint8_t z);

    // image/length: the file's bytes and their length (the caller rounds it up to 512 with
    // zeros); headValue goes into the head; check is the value the image must carry at 4092;
    // targetMiB 0 chooses the area, else 504 or 509. An image refused by the acceptance test
    // gives kMaintImageRefused, one that does not fit the area it goes to kMaintFirmwareTooLarge
    // (cardfmt::PlaceFirmware, as the check says), both before the card is opened.
    int UploadFirmware(const std::string& drive, const uint8_t* image, uint32_t length, uint32_t headValue,
                       uint32_t check, uint32_t targetMiB);

    // Reads and writes back the card's last 128 MiB. The test sets its run flag itself when it
    // starts; a caller cancels it by clearing the flag. A caller that set the flag (armed the
    // test) before the start keeps a cancel it sent before the test began: that test ends at once.
    // message (when given) receives the speeds text after a test that ran to its end, and stays
    // empty otherwise.
    int SpeedTest(const std::string& drive, MaintProgressFn progress, void* user, std::string* message);
    void SetSpeedTestRun(bool run) {
        if (run) m_speedTestArmed.store(true);
        m_speedTestRun.store(run);
    }
    bool SpeedTestRun() const { return m_speedTestRun.load(); }

    uint32_t SlotCount() const { return m_slotCount; }
    uint8_t Heads() const { return m_heads; }

private:
    struct Drive {
        int number = -1;
        uint64_t sectors = 0;
    };
    struct SettingsPlace {
        uint64_t offset = 0;  // byte offset of the settings sector
        uint8_t sector[512] = {};
    };

    // Closes the drive on every way out of an operation.
    struct Closer {
        CDiskSystem* self;
        ~Closer() { self->CloseDevice(); }
    };

    // Read-write with the card's exclusive lock (a writer), or for reading with its shared lock
    // (the password check).
    bool OpenDrive(const Drive& d, bool writer = true);
    // kMaintOk, or kMaintVolumeBusy when a file system on the card stays mounted.
    int Dismount(const Drive& d);
    bool LookUp(const std::string& drive, bool refuseSmall, Drive* out, int* error);
    bool ReadAt(uint64_t offset, void* buffer, size_t count);
    bool WriteAt(uint64_t offset, const void* buffer, size_t count);
    // CreateRecordFiles without writing: where the camera volume's directory is, or 0.
    uint32_t FindRecordFiles(uint64_t sectors);
    bool OpenSettings(const std::string& drive, bool isCheck, Drive* d, SettingsPlace* place, int* result);
    // Whether the settings sector of a camera volume whose directory cluster is at d (bytes)
    // lies where the camera keeps it: the directory readable at d, the marker sector ("KD",
    // 0x55AA) at d + 0x2200, and every slot of the directory behind the directory cluster.
    bool SettingsPlaceValid(uint64_t d, uint64_t cardBytes);
    // OpenDrive's failure as a result: the card's lock refused (kMaintCardBusy); access refused,
    // which for a writer means the card may only be read (kMaintCardReadOnly) and for the
    // password check that it may not even be read (kMaintAccessDenied); else kMaintFailed.
    int OpenFailure(bool writer = true) const;
    // The settings writers: edit changes the card's settings sector in memory; when it returns
    // true the sector is read again (once nothing on the card stays mounted), edited afresh and
    // its changed bytes written and flushed, when false the call ends with *result (kMaintOk
    // unless edit sets another) and nothing written.
    using SettingsEdit = std::function<bool(uint8_t* sector, int* result)>;
    int RewriteSettings(const std::string& drive, const SettingsEdit& edit);
    bool WriteProgramCopy(const std::string& name, const std::vector<uint8_t>& program);

    uint32_t m_slotCount = 0;
    uint8_t m_heads = 0;
    uint8_t m_sectorsPerTrack = 0;
    uint16_t m_cylinders = 0;
    uint32_t m_dataStart = 0;
    int m_ioFailure = 0;  // kMaintReadFailed or kMaintWriteFailed after the first failed transfer
    std::atomic<bool> m_speedTestRun{false};
    std::atomic<bool> m_speedTestArmed{false};  // a caller set the run flag for the next test
};

}  // namespace kd
