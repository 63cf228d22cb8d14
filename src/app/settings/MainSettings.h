#pragma once
// The main window's settings in "Default_Folder.ini" and their rules: the interface language,
// the map and G-sensor windows wanted at start, the map page, the GPS information, the map pages'
// online tiles and the backup folder; read at start-up, single keys written as the user changes them, most of it written back
// once at exit. A refused write shows "Setting failed ..." (string 310) and the program goes on
// with the values in memory; a start-up or exit batch shows it once, however many keys failed.
// A name that holds no settings file (ProfileFile::Refused) gives defaults and no prompt.
#include <cstdint>
#include <string>

#include "app/settings/MapTileSource.h"
#include "app/settings/ProfileFile.h"

class QWidget;

namespace kd::app {

class PromptService;
class FolderPicker;

// How the backup-folder picker ended: nothing chosen, a folder chosen that the settings file
// refused, a folder chosen and kept.
enum class FolderPick { Cancelled, NotKept, Kept };

class MainSettings {
public:
    MainSettings(ProfileFile file, PromptService& prompts) : m_file(std::move(file)), m_prompts(prompts) {}

    // Where the file lives: the executable's folder when it is writable, else the per-user
    // configuration folder.
    static std::string DefaultPath();

    // [System] LanguageID: "NULL" (also when absent) is the user's default language; any other
    // text is read as a signed decimal number from its start (no digits: 0), cut to 16 bits.
    // Becomes the current interface language; also returned.
    uint16_t LoadLanguageID();

    // The start-up load. mapByDefault and gsensorByDefault are the interface profile's defaults
    // for a missing key (map off, G-sensor window on in this edition).
    void LoadSettings(bool mapByDefault, bool gsensorByDefault);

    bool SaveGoogleMapEnable(int value) { return SaveFlag("GoogleMap", value); }
    bool SaveGSensorEnable(int value) { return SaveFlag("GSensor", value); }
    // [GoogleMap] ShowInfo "1" or "0"; [System] LanguageID as a decimal number.
    bool SaveShowInfo(int value) { return WriteKey("GoogleMap", "ShowInfo", value ? "1" : "0"); }
    bool SaveLanguageID(uint16_t langId) { return WriteKey("System", "LanguageID", std::to_string(langId)); }
    // [FolderPath] Path.
    bool SaveFolderPath(const std::string& path) { return WriteKey("FolderPath", "Path", path); }

    // The online tiles of a map page, read when the map window opens: [GoogleMap] TileSource for
    // the track page (map choice 0), ChinaTileSource for the China page. Absent: the page's
    // default tiles; empty: none, the grid alone; a value MapTileSource refuses: none, and the
    // reason logged.
    MapTileSource MapTiles(int mapSelect) const;
    static const char* TileSourceKey(int mapSelect) { return mapSelect == 0 ? "TileSource" : "ChinaTileSource"; }

    // The backup folder, asked for through PickBackupFolder when it is missing or no folder;
    // false (after the message that says why) when there is none or it cannot be kept.
    bool GetFolderPath(FolderPicker& picker);

    // The backup-folder picker ("Select the backup folder", 335) over owner, opening on the folder
    // kept in [FolderPath] Path. The chosen folder, with a trailing '/', goes to *chosen and is
    // written there, then read back into folderPath; a refused write shows "Setting failed ..."
    // (310) and leaves the key and folderPath as they were.
    FolderPick PickBackupFolder(FolderPicker& picker, QWidget* owner, std::string* chosen);

    // The exit write-back, in this order: [GoogleMap] Enable (whether the map window exists),
    // [GoogleMap] Select (0 or 1 only), [GSensor] Enable (whether the G-sensor window exists),
    // [System] LanguageID.
    void WriteBack(bool mapWindowOpen, bool gsensorWindowOpen, uint16_t langId);

    int mapEnable = 0;
    int mapSelect = 1;
    int showInfo = 0;
    int gsensorEnable = 0;
    std::string folderPath;

    ProfileFile& File() { return m_file; }

private:
    bool SaveFlag(const char* section, int value);
    int LoadFlag(const char* section, const std::string& text, bool byDefault);
    bool WriteKey(const char* section, const char* key, const std::string& value);
    void ReportFailure();

    ProfileFile m_file;
    PromptService& m_prompts;
    int m_batch = 0;  // inside a start-up or exit batch
    bool m_batchFailed = false;
};

}  // namespace kd::app
