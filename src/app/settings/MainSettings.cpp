/*
 * Keeps the main window's settings in memory and mirrors them to a ProfileFile. LoadSettings and
 * LoadLanguageID read keys at start; the Save methods and WriteBack write single keys through
 * WriteKey; the folder methods ask the user through a FolderPicker. A write failure that goes
 * through WriteKey either prompts at once or, while a Batch is open, sets m_batchFailed so that
 * the outermost Batch prompts once when it ends. A file that ProfileFile refuses never gets a
 * prompt, since its reason was already printed.
 */
#include "app/settings/MainSettings.h"

#include <filesystem>
#include <functional>

#include "app/controls/AppInfo.h"
#include "app/controls/PromptService.h"
#include "app/controls/ScreenInfo.h"
#include "platform/files/DebugLog.h"
#include "platform/text/LangStrings.h"

namespace kd::app {

namespace {

// The error_code overload makes a failed status check read as false instead of throwing; an empty
// path is false without a check.
bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

bool PathExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

// Opens a batch of writes whose failures are reported once, when the batch ends.
class Batch {
public:
    // Only the outermost Batch clears the failure flag and only its destructor reports, so nested
    // batches share one prompt: two failed flag writes in LoadSettings give a single prompt when
    // the function returns.
    Batch(int& depth, bool& failed, std::function<void()> report)
        : m_depth(depth), m_failed(failed), m_report(std::move(report)) {
        if (m_depth++ == 0) m_failed = false;
    }
    ~Batch() {
        if (--m_depth == 0 && m_failed) m_report();
    }

private:
    int& m_depth;
    bool& m_failed;
    std::function<void()> m_report;
};

}  // namespace

std::string MainSettings::DefaultPath() {
    return (std::filesystem::path(platform::SettingsDir()) / kSettingsFileName).string();
}

uint16_t MainSettings::LoadLanguageID() {
    const std::string text = m_file.ReadString("System", "LanguageID", "NULL");
    // Any text other than "NULL" is cut to its low 16 bits: "-1" gives 65535, "70000" gives 4464.
    const uint16_t id = text == "NULL" ? platform::UserDefaultLangId() : uint16_t(LeadingNumber(text) & 0xFFFF);
    platform::SetCurrentLangId(id);
    return id;
}

void MainSettings::LoadSettings(bool mapByDefault, bool gsensorByDefault) {
    // The failures of the flag writes below are gathered and reported once, when batch goes out of
    // scope.
    Batch batch(m_batch, m_batchFailed, [this] { ReportFailure(); });
    const std::string enable = m_file.ReadString("GoogleMap", "Enable", "");
    const std::string select = m_file.ReadString("GoogleMap", "Select", "");
    showInfo = m_file.ReadInt("GoogleMap", "ShowInfo", 0);

    mapEnable = LoadFlag("GoogleMap", enable, mapByDefault);
    // Only the exact text "0" picks map 0; an absent key or any other value picks 1.
    mapSelect = select == "0" ? 0 : 1;
    gsensorEnable = LoadFlag("GSensor", m_file.ReadString("GSensor", "Enable", ""), gsensorByDefault);

    folderPath = m_file.ReadString("FolderPath", "Path", "");
    // A kept folder that no longer exists is dropped from memory and from the file; this write
    // goes straight to the file, so its failure neither prompts nor marks the batch.
    if (!PathExists(folderPath)) {
        folderPath.clear();
        m_file.Write("FolderPath", "Path", "");  // not checked
    }
}

MapTileSource MainSettings::MapTiles(int mapSelect) const {
    const char* key = TileSourceKey(mapSelect);
    const std::optional<std::string> value = m_file.Read("GoogleMap", key);
    // An absent key gives the page's default tiles; an empty value reaches FromSetting and gives
    // no tiles with refused left empty, so nothing is logged.
    if (!value) return MapTileSource::Default(mapSelect);
    std::string refused;
    MapTileSource tiles = MapTileSource::FromSetting(*value, &refused);
    if (!refused.empty())
        platform::ErrorOutput("%s [GoogleMap] %s: %s; the map shows its grid alone\n", kSettingsFileName, key,
                              refused.c_str());
    return tiles;
}

int MainSettings::LoadFlag(const char* section, const std::string& text, bool byDefault) {
    // Empty: the default, written back; "1": on; anything else: off, written back as "0".
    if (text == "1") return 1;
    // Only an empty text takes the default: "" with byDefault true gives 1, "yes" gives 0; "1"
    // returned above and is never rewritten.
    const int value = text.empty() && byDefault ? 1 : 0;
    SaveFlag(section, value);
    return value;
}

bool MainSettings::SaveFlag(const char* section, int value) { return WriteKey(section, "Enable", value ? "1" : "0"); }

bool MainSettings::WriteKey(const char* section, const char* key, const std::string& value) {
    if (m_file.Write(section, key, value)) return true;
    // What stands at the file's name instead was said once on standard error: no prompt for it.
    if (m_file.Refused()) return false;
    // Inside a batch the failure is only recorded, and the batch's end prompts for it.
    if (m_batch > 0) m_batchFailed = true;
    else ReportFailure();
    return false;
}

void MainSettings::ReportFailure() {
    PromptRequest r;
    r.textId = 310;
    r.captionId = 147;
    r.icon = PromptIcon::Warning;
    m_prompts.Show(r);
}

bool MainSettings::GetFolderPath(FolderPicker& picker) {
    auto show = [this](unsigned id, PromptIcon icon) {
        PromptRequest r;
        r.textId = id;
        r.icon = icon;
        m_prompts.Show(r);
    };
    // The key is read again here, so folderPath starts from the file rather than from the value
    // LoadSettings left.
    folderPath = m_file.ReadString("FolderPath", "Path", "");
    if (!IsDirectory(folderPath)) {
        show(326, PromptIcon::Information);
        std::string chosen;
        PickBackupFolder(picker, nullptr, &chosen);  // folderPath is the folder kept, new or old
    }
    // When the pick was cancelled or not kept, folderPath still holds what was read above, so only
    // an empty one stops here.
    if (folderPath.empty()) {
        show(327, PromptIcon::Warning);
        return false;
    }
    if (!m_file.Exists()) {
        show(328, PromptIcon::Warning);
        return false;
    }
    // Written straight to the file rather than through WriteKey, so this prompt does not wait for
    // a batch and the batch flag is left untouched.
    if (!m_file.Write("FolderPath", "Path", folderPath)) {
        show(310, PromptIcon::Warning);
        return false;
    }
    return true;
}

FolderPick MainSettings::PickBackupFolder(FolderPicker& picker, QWidget* owner, std::string* chosen) {
    const std::string kept = m_file.ReadString("FolderPath", "Path", "");
    *chosen = picker.PickFolderFrom(owner, platform::LoadLangString(335), kept);
    if (chosen->empty()) return FolderPick::Cancelled;
    // A trailing '/' is added once: "/media/backup" is kept as "/media/backup/".
    if (chosen->back() != '/') *chosen += '/';
    if (!SaveFolderPath(*chosen)) return FolderPick::NotKept;
    // folderPath takes the value read back from the file, not *chosen.
    folderPath = m_file.ReadString("FolderPath", "Path", "");
    return FolderPick::Kept;
}

void MainSettings::WriteBack(bool mapWindowOpen, bool gsensorWindowOpen, uint16_t langId) {
    Batch batch(m_batch, m_batchFailed, [this] { ReportFailure(); });
    SaveGoogleMapEnable(mapWindowOpen ? 1 : 0);
    // Values other than 0 and 1 are left unwritten, keeping whatever the file holds.
    if (mapSelect == 0 || mapSelect == 1) WriteKey("GoogleMap", "Select", mapSelect ? "1" : "0");
    SaveGSensorEnable(gsensorWindowOpen ? 1 : 0);
    SaveLanguageID(langId);
}

}  // namespace kd::app
