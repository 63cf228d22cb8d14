// The settings file: profile semantics, the start-up defaults and rules, refused writes, the
// backup folder and the write-back at exit.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/WidgetTestKit.h"
#include "app/settings/MainSettings.h"
#include "app/settings/MapTileSource.h"
#include "app/settings/ProfileFile.h"
#include "fixtures/TempDir.h"
#include "platform/text/LangStrings.h"

namespace kd::app {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(ProfileFile, WriteThroughCaseInsensitiveAndKeepsTheRest) {
    test::TempDir dir;
    const std::string path = dir.file("Default_Folder.ini");
    ProfileFile f(path);
    EXPECT_FALSE(f.Exists());
    EXPECT_EQ(f.ReadString("System", "LanguageID", "NULL"), "NULL");
    EXPECT_EQ(f.ReadInt("GoogleMap", "ShowInfo", 7), 7);

    EXPECT_TRUE(f.Write("System", "LanguageID", "1049"));  // creates file and section
    EXPECT_TRUE(f.Exists());
    WriteAll(path, ReadAll(path) + "; a comment\n[Other]\nKey = \"quoted value\" \n");
    EXPECT_TRUE(f.Write("system", "languageid", "1033"));  // same key, other case
    EXPECT_TRUE(f.Write("SYSTEM", "Extra", "x"));
    EXPECT_EQ(f.ReadString("System", "LanguageID", ""), "1033");
    EXPECT_EQ(f.ReadString("other", "KEY", ""), "quoted value");
    EXPECT_EQ(ReadAll(path), "[System]\nlanguageid=1033\nExtra=x\n; a comment\n[Other]\nKey = \"quoted value\" \n");
    EXPECT_EQ(f.ReadInt("Other", "Key", 5), 0);  // no digits

    // A long path is neither cut on reading nor on writing.
    const std::string longPath = "/" + std::string(600, 'p') + "/";
    EXPECT_TRUE(f.Write("FolderPath", "Path", longPath));
    EXPECT_EQ(f.ReadString("FolderPath", "Path", ""), longPath);
}

TEST(ProfileFile, RefusedWritesReportFalseAndChangeNothing) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
    test::TempDir dir;
    const std::string path = dir.file("Default_Folder.ini");
    WriteAll(path, "[System]\nLanguageID=1033\n");
    chmod(path.c_str(), 0444);
    ProfileFile f(path);
    EXPECT_FALSE(f.Write("System", "LanguageID", "1049"));
    EXPECT_EQ(ReadAll(path), "[System]\nLanguageID=1033\n");
}

// The file is made anew beside its name: a link planted at a name it might use, or any file
// beside it, is never written through.
TEST(ProfileFile, WritesNothingThroughALinkBesideIt) {
    test::TempDir dir;
    const std::string path = dir.file("Default_Folder.ini");
    const std::string victim = dir.file("victim.txt");
    WriteAll(victim, "keep\n");
    std::filesystem::create_symlink(victim, path + ".new");
    ProfileFile f(path);
    ASSERT_TRUE(f.Write("System", "LanguageID", "1049"));
    EXPECT_EQ(ReadAll(path), "[System]\nLanguageID=1049\n");
    EXPECT_EQ(ReadAll(victim), "keep\n");
    EXPECT_TRUE(std::filesystem::is_symlink(path + ".new"));
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.exists() ? 1 : 0;
    EXPECT_EQ(files, 3u) << "a temporary file left behind";
}

// What is not a small regular file at the name (a FIFO, a device, a link, a huge file) is no
// settings file: read without blocking as empty, never written, and said once on standard error.
TEST(ProfileFile, WhatIsNotASmallRegularFileIsNoSettingsAndIsNeverWritten) {
    const struct {
        const char* what;
        std::function<void(const std::string& path, const std::string& other)> plant;
        const char* said;
    } cases[] = {
        {"a FIFO", [](const std::string& p, const std::string&) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "a FIFO"},
        {"a device", [](const std::string& p, const std::string&) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
         "a symbolic link"},
        {"a link to a settings file",
         [](const std::string& p, const std::string& other) {
             WriteAll(other, "[System]\nLanguageID=1049\n");
             ASSERT_EQ(symlink(other.c_str(), p.c_str()), 0);
         },
         "a symbolic link"},
        {"a huge file",
         [](const std::string& p, const std::string&) {
             WriteAll(p, "[System]\nLanguageID=1049\n");
             std::filesystem::resize_file(p, uint64_t{4} << 30);
         },
         "is larger than 65536 bytes"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        test::TempDir dir;
        const std::string path = dir.file("Default_Folder.ini"), other = dir.file("other.ini");
        k.plant(path, other);
        struct stat was {};
        ASSERT_EQ(lstat(path.c_str(), &was), 0);
        testing::internal::CaptureStderr();
        ProfileFile f(path);
        EXPECT_FALSE(f.Exists());
        EXPECT_TRUE(f.Refused());
        EXPECT_EQ(f.ReadString("System", "LanguageID", "NULL"), "NULL");
        EXPECT_FALSE(f.Write("System", "LanguageID", "1033"));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(k.said), std::string::npos) << said;
        struct stat now {};
        ASSERT_EQ(lstat(path.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, was.st_ino);
        EXPECT_EQ(now.st_mode, was.st_mode);
        EXPECT_EQ(now.st_size, was.st_size);
        if (std::filesystem::exists(other)) {
            EXPECT_EQ(ReadAll(other), "[System]\nLanguageID=1049\n");
        }
    }
}

TEST(ProfileFile, UnwritableFolderReportsFalse) {
    ProfileFile f("/proc/kdplay-no-such-folder/Default_Folder.ini");
    EXPECT_FALSE(f.Write("System", "LanguageID", "1"));
}

TEST(LeadingNumber, AsTheProfileReadsIt) {
    const struct {
        const char* text;
        long value;
    } cases[] = {{"1049", 1049}, {"-5", -5}, {"  12x", 12}, {"abc", 0}, {"", 0}, {"+7", 7}, {"NULL", 0}};
    for (const auto& c : cases) EXPECT_EQ(LeadingNumber(c.text), c.value) << c.text;
}

class Settings : public ::testing::Test {
protected:
    std::string Path() const { return dir.file("Default_Folder.ini"); }
    MainSettings Make() { return MainSettings(ProfileFile(Path()), prompts); }
    test::TempDir dir;
    test::ScriptedPrompts prompts;
};

TEST_F(Settings, FirstStartWithNoFile) {
    MainSettings s = Make();
    s.LoadSettings(false, true);
    EXPECT_EQ(s.mapEnable, 0);
    EXPECT_EQ(s.mapSelect, 1);
    EXPECT_EQ(s.gsensorEnable, 1);
    EXPECT_EQ(s.showInfo, 0);
    EXPECT_EQ(s.folderPath, "");
    ProfileFile f(Path());
    EXPECT_EQ(f.Read("GoogleMap", "Enable"), "0");
    EXPECT_EQ(f.Read("GSensor", "Enable"), "1");
    EXPECT_EQ(f.Read("FolderPath", "Path"), "");
    EXPECT_FALSE(f.Read("GoogleMap", "Select"));
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(Settings, EnableAndSelectRules) {
    const struct {
        const char* enable;
        int map;
        const char* rewritten;
    } enables[] = {{"yes", 0, "0"}, {"1", 1, "1"}, {"0", 0, "0"}, {"2", 0, "0"}};
    for (const auto& e : enables) {
        WriteAll(Path(), std::string("[GoogleMap]\nEnable=") + e.enable + "\n");
        MainSettings s = Make();
        s.LoadSettings(false, true);
        EXPECT_EQ(s.mapEnable, e.map) << e.enable;
        EXPECT_EQ(ProfileFile(Path()).Read("GoogleMap", "Enable"), e.rewritten) << e.enable;
    }
    const struct {
        const char* select;
        int page;
    } selects[] = {{"0", 0}, {"1", 1}, {"2", 1}, {nullptr, 1}};
    for (const auto& c : selects) {
        WriteAll(Path(), c.select ? std::string("[GoogleMap]\nSelect=") + c.select + "\n" : "");
        MainSettings s = Make();
        s.LoadSettings(false, true);
        EXPECT_EQ(s.mapSelect, c.page) << (c.select ? c.select : "absent");
    }
}

TEST_F(Settings, LanguageIdRules) {
    const struct {
        const char* text;
        uint16_t id;
    } cases[] = {{"1049", 1049}, {"abc", 0}, {"NULL", platform::UserDefaultLangId()}, {"70001", 70001 & 0xFFFF}};
    for (const auto& c : cases) {
        WriteAll(Path(), std::string("[System]\nLanguageID=") + c.text + "\n");
        EXPECT_EQ(Make().LoadLanguageID(), c.id) << c.text;
        EXPECT_EQ(platform::CurrentLangId(), c.id);
    }
    std::remove(Path().c_str());
    EXPECT_EQ(Make().LoadLanguageID(), platform::UserDefaultLangId());
}

// The map pages' online tiles: absent, the page's default; empty, none; refused, none and the
// reason logged; each page its own key.
TEST_F(Settings, MapTilesPerPage) {
    std::string refused;
    const struct {
        const char* file;
        MapTileSource track;
        MapTileSource china;
        const char* logged;
    } cases[] = {
        {"", MapTileSource::Default(0), MapTileSource::Default(1), ""},
        {"[GoogleMap]\nTileSource=\n", {}, MapTileSource::Default(1), ""},
        {"[GoogleMap]\nTileSource=\nChinaTileSource=\n", {}, {}, ""},
        {"[GoogleMap]\nChinaTileSource=http://127.0.0.1:9/{z}/{x}/{y}.png Local\n", MapTileSource::Default(0),
         MapTileSource::FromSetting("http://127.0.0.1:9/{z}/{x}/{y}.png Local", &refused), ""},
        {"[GoogleMap]\nTileSource=ftp://tiles/{z}/{x}/{y}\n",
         {},
         MapTileSource::Default(1),
         "Default_Folder.ini [GoogleMap] TileSource: not an http or https URL; the map shows its grid alone\n"},
    };
    for (const auto& c : cases) {
        WriteAll(Path(), c.file);
        const MainSettings s = Make();
        testing::internal::CaptureStderr();
        EXPECT_EQ(s.MapTiles(0), c.track) << c.file;
        EXPECT_EQ(s.MapTiles(1), c.china) << c.file;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.logged) << c.file;
    }
}

TEST_F(Settings, MissingFolderIsEmptiedAtStart) {
    WriteAll(Path(), "[FolderPath]\nPath=" + dir.file("gone") + "\n");
    MainSettings s = Make();
    s.LoadSettings(false, true);
    EXPECT_EQ(s.folderPath, "");
    EXPECT_EQ(ProfileFile(Path()).Read("FolderPath", "Path"), "");
}

TEST_F(Settings, ExitWriteBack) {
    MainSettings s = Make();
    s.mapSelect = 0;
    s.WriteBack(true, false, 1049);
    ProfileFile f(Path());
    EXPECT_EQ(f.Read("GoogleMap", "Enable"), "1");
    EXPECT_EQ(f.Read("GoogleMap", "Select"), "0");
    EXPECT_EQ(f.Read("GSensor", "Enable"), "0");
    EXPECT_EQ(f.Read("System", "LanguageID"), "1049");
    // Map window closed at exit: "0" whatever the file said; a select of 5 writes nothing.
    s.mapSelect = 5;
    s.WriteBack(false, true, 1033);
    EXPECT_EQ(f.Read("GoogleMap", "Enable"), "0");
    EXPECT_EQ(f.Read("GoogleMap", "Select"), "0");
    EXPECT_EQ(f.Read("GSensor", "Enable"), "1");
}

TEST_F(Settings, UnwritableFileWarnsOncePerBatchAndGoesOn) {
    MainSettings s(ProfileFile("/proc/kdplay-no-such-folder/Default_Folder.ini"), prompts);
    s.LoadSettings(false, true);
    EXPECT_EQ(s.gsensorEnable, 1);  // the values in memory stand
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].textId, 310u);
    EXPECT_EQ(prompts.shown[0].captionId, 147u);
    EXPECT_EQ(prompts.shown[0].icon, PromptIcon::Warning);
    s.WriteBack(false, false, 1033);
    EXPECT_EQ(prompts.shown.size(), 2u);
    EXPECT_FALSE(s.SaveGoogleMapEnable(1));  // a single change warns by itself
    EXPECT_EQ(prompts.shown.size(), 3u);
}

// A start over a settings name that holds a FIFO goes on with the defaults, asks nothing, and
// leaves the FIFO as it was.
TEST_F(Settings, ARefusedFileGivesTheDefaultsWithoutAWarning) {
    ASSERT_EQ(mkfifo(Path().c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    MainSettings s = Make();
    s.LoadSettings(false, true);
    s.WriteBack(false, false, 1033);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.gsensorEnable, 1);
    EXPECT_EQ(s.mapEnable, 0);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_TRUE(std::filesystem::is_fifo(Path()));
}

TEST_F(Settings, FolderPathAsksThePickerAndKeepsTheChoice) {
    test::ScriptedFolders folders;
    MainSettings s = Make();
    // Nothing chosen: 326, then 327.
    EXPECT_FALSE(s.GetFolderPath(folders));
    EXPECT_EQ(prompts.Ids(), (std::vector<unsigned>{326, 327}));
    // A folder chosen: kept with a trailing separator.
    prompts.shown.clear();
    folders.answer = dir.path().string();
    EXPECT_TRUE(s.GetFolderPath(folders));
    EXPECT_EQ(s.folderPath, dir.path().string() + "/");
    EXPECT_EQ(ProfileFile(Path()).Read("FolderPath", "Path"), dir.path().string() + "/");
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{326});
    // Next time the folder is there: no question.
    prompts.shown.clear();
    EXPECT_TRUE(s.GetFolderPath(folders));
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(folders.asked, 2);
}

// The one backup-folder picker (the ToolBox's, Save's and KML's, and the folder question of a
// missing folder): opens on the folder kept, keeps the choice with one '/', and a refused write
// says so and leaves the kept folder.
TEST_F(Settings, BackupFolderPickerOpensOnTheFolderKeptAndKeepsTheChoice) {
    test::ScriptedFolders folders;
    MainSettings s = Make();
    const std::string folder = dir.path().string();
    std::string chosen;
    EXPECT_EQ(s.PickBackupFolder(folders, nullptr, &chosen), FolderPick::Cancelled);
    EXPECT_FALSE(ProfileFile(Path()).Read("FolderPath", "Path").has_value());
    folders.answer = folder;
    EXPECT_EQ(s.PickBackupFolder(folders, nullptr, &chosen), FolderPick::Kept);
    EXPECT_EQ(chosen, folder + "/");
    EXPECT_EQ(ProfileFile(Path()).Read("FolderPath", "Path"), folder + "/");
    EXPECT_EQ(s.folderPath, folder + "/");
    folders.answer = folder + "/";
    EXPECT_EQ(s.PickBackupFolder(folders, nullptr, &chosen), FolderPick::Kept);
    EXPECT_EQ(chosen, folder + "/");
    EXPECT_EQ(folders.starts, (std::vector<std::string>{"", "", folder + "/"}));
    for (const std::string& title : folders.titles) EXPECT_EQ(title, "Select the backup folder");
    EXPECT_TRUE(prompts.shown.empty());

    MainSettings refused(ProfileFile("/proc/kdplay-no-such-folder/Default_Folder.ini"), prompts);
    refused.folderPath = "/kept/";
    EXPECT_EQ(refused.PickBackupFolder(folders, nullptr, &chosen), FolderPick::NotKept);
    EXPECT_EQ(chosen, folder + "/");
    EXPECT_EQ(refused.folderPath, "/kept/");
    ASSERT_EQ(prompts.Ids(), std::vector<unsigned>{310});
    EXPECT_EQ(prompts.shown[0].icon, PromptIcon::Warning);
}

}  // namespace
}  // namespace kd::app
