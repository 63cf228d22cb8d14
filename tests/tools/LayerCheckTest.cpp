// The include check of the test run (cmake/CheckLayerIncludes.cmake), run on made-up source trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "fixtures/TempDir.h"

namespace {

using namespace kd::test;

const std::filesystem::path kCmake = std::filesystem::path(KD_SOURCE_DIR) / "cmake";

// Runs the check (the project's, or the one in cmake) on the tree at src; its exit status, with
// what it printed in *out.
int Check(const std::filesystem::path& src, std::string* out, const std::filesystem::path& cmake = kCmake) {
    return RunCommand("cmake -DSOURCE_DIR=" + Quote(src.string()) + " -P " +
                          Quote((cmake / "CheckLayerIncludes.cmake").string()) + " 2>&1",
                      out);
}

void Write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A file whose one include is the given one.
void WriteIncluding(const std::filesystem::path& path, const std::string& include) {
    Write(path, "// a file\n\n#pragma once\n#include " + include + "\nint x;\n");
}

// A file of the tree and its one include, and whether the check lets it be.
struct IncludeCase {
    const char* file;
    const char* include;
    bool allowed;
};

// The check copied into dir with a table of layers of our own beside it: platform below one layer
// of app and dialogs together, app's subsystem folders in the given order. Returns dir, for Check.
std::filesystem::path OwnTable(const std::filesystem::path& dir, const std::string& appOrder) {
    std::filesystem::copy_file(kCmake / "CheckLayerIncludes.cmake", dir / "CheckLayerIncludes.cmake");
    Write(dir / "KdLayers.cmake", "set(KD_LAYERS platform app+dialogs)\nset(KD_FOLDERS_app " + appOrder +
                                      ")\nset(KD_QT_LAYERS app+dialogs)\nset(KD_SYSTEM_LAYER platform)\n");
    return dir;
}

// Runs the check on a tree of the folders holding the case's file: the project's check, or with
// appOrder the copy beside a table of our own (OwnTable). Expects the case's verdict; returns
// what the check printed.
std::string ExpectVerdict(const IncludeCase& c, std::initializer_list<const char*> folders,
                          const char* appOrder = nullptr) {
    TempDir dir;
    const std::filesystem::path src = dir.path() / "src";
    for (const char* folder : folders) std::filesystem::create_directories(src / folder);
    WriteIncluding(src / c.file, c.include);
    std::string out;
    const int status = Check(src, &out, appOrder ? OwnTable(dir.path(), appOrder) : kCmake);
    if (c.allowed) EXPECT_EQ(status, 0) << c.file << " " << c.include << "\n" << out;
    else EXPECT_NE(status, 0) << c.file << " " << c.include;
    return out;
}

TEST(LayerCheck, RefusesEveryIncludeThatClimbsALayer) {
    const IncludeCase cases[] = {
        {"storage/A.cpp", "\"engine/playback/SyncTimer.h\"", false},
        {"storage/A.h", "\"app/Window.h\"", false},
        {"engine/A.cpp", "\"dialogs/FormatDlg.h\"", false},
        {"platform/A.cpp", "\"storage/container/AVIDec.h\"", false},
        {"platform/A.cpp", "\"engine/playback/PlayCtrl.h\"", false},
        {"engine/A.cpp", "\"fixtures/TempDir.h\"", false},
        {"app/A.cpp", "\"tools/kdtool/KdCommand.h\"", false},
        {"storage/sub/A.cpp", "\"../../engine/X.h\"", false},
        {"platform/A.cpp", "<QString>", false},
        {"storage/A.cpp", "<QtCore/QObject>", false},
        {"engine/A.h", "<qt6/QtWidgets/QWidget>", false},
        {"engine/A.cpp", "<sys/stat.h>", false},
        {"app/A.cpp", "<unistd.h>", false},
        {"storage/A.h", "<fcntl.h>", false},
        {"dialogs/A.cpp", "<dirent.h>", false},
        {"storage/A.cpp", "<linux/fs.h>", false},
        {"platform/A.cpp", "<sys/stat.h>", true},
        {"platform/A.cpp", "<unistd.h>", true},
        {"engine/A.cpp", "<ctime>", true},
        {"engine/A.cpp", "\"storage/container/AVIDec.h\"", true},
        {"engine/A.cpp", "\"platform/system/Clock.h\"", true},
        {"storage/A.cpp", "<queue>", true},
        {"app/A.cpp", "\"dialogs/FormatDlg.h\"", false},
        {"app/main.cpp", "\"dialogs/factory/QtToolDialogs.h\"", false},
        {"dialogs/A.cpp", "\"app/Window.h\"", true},
        {"dialogs/main.cpp", "\"dialogs/factory/QtToolDialogs.h\"", true},  // the program, on top
        {"dialogs/A.cpp", "<QtWidgets/QDialog>", true},
        {"app/A.cpp", "\"engine/playback/PlayCtrl.h\"", true},
        // Inside a layer, by the order of its subsystem folders.
        {"engine/playback/A.cpp", "\"engine/facade/KDCtrl.h\"", false},
        {"engine/output/A.h", "\"engine/facade/EngineMessages.h\"", false},
        {"engine/groups/A.h", "\"engine/facade/KD.h\"", false},
        {"engine/output/A.cpp", "\"engine/jobs/FieldReencoder.h\"", false},
        {"engine/output/A.cpp", "\"engine/playback/FrameDesc.h\"", false},
        {"storage/container/A.h", "\"storage/card/QDiskFileIO.h\"", false},
        {"storage/cipher/A.cpp", "\"storage/container/FileIOInstance.h\"", false},
        {"storage/threads/A.h", "\"storage/cipher/CryptoI.h\"", false},
        {"platform/files/A.cpp", "\"platform/display/Surface.h\"", false},
        {"platform/files/A.cpp", "\"platform/devices/DriveCatalogue.h\"", false},
        {"platform/files/A.cpp", "\"platform/system/SecureRandom.h\"", false},
        {"platform/libraries/A.cpp", "\"platform/system/Clock.h\"", false},
        {"platform/devices/A.cpp", "\"platform/output/OutputFile.h\"", false},
        {"engine/extra/A.cpp", "<vector>", false},  // a folder in no place of the order
        {"engine/facade/A.cpp", "\"engine/playback/PlayCtrl.h\"", true},
        {"engine/jobs/A.cpp", "\"engine/output/FFCodec.h\"", true},
        {"engine/playback/A.cpp", "\"engine/messages/EngineMessages.h\"", true},
        {"storage/card/A.cpp", "\"storage/container/FileIOInstance.h\"", true},
        {"storage/container/A.cpp", "\"storage/cipher/CryptoI.h\"", true},
        {"platform/output/A.cpp", "\"platform/devices/DriveCatalogue.h\"", true},
        {"platform/devices/A.cpp", "\"platform/files/DebugLog.h\"", true},
        {"platform/system/A.cpp", "\"platform/libraries/FFmpegCalls.h\"", true},
        {"app/controls/A.cpp", "\"app/main/CKDPLAYDlg.h\"", false},
        {"app/controls/A.cpp", "\"app/gps/GpsPanel.h\"", false},
        {"app/settings/A.cpp", "\"app/main/MainWindowController.h\"", false},
        {"app/bridge/A.h", "\"app/controls/ScreenInfo.h\"", false},
        {"dialogs/common/A.h", "\"dialogs/factory/QtToolDialogs.h\"", false},
        {"dialogs/source/A.cpp", "\"dialogs/toolbox/CFormatDlg.h\"", false},
        {"dialogs/backup/A.cpp", "\"dialogs/map/MapView.h\"", false},
        {"app/main/A.cpp", "\"app/settings/MainSettings.h\"", true},
        {"app/settings/A.cpp", "\"app/controls/PromptService.h\"", true},
        {"app/gps/A.cpp", "\"app/bridge/KdEngine.h\"", true},
        {"dialogs/factory/A.cpp", "\"dialogs/map/MapView.h\"", true},
        {"dialogs/toolbox/A.cpp", "\"dialogs/common/DialogControls.h\"", true},
        {"dialogs/map/A.cpp", "\"app/main/X.h\"", true},  // a layer below, whichever folder
    };
    for (const auto& c : cases) {
        const std::string out = ExpectVerdict(c, {"platform", "storage", "engine", "app", "dialogs"});
        if (c.allowed) continue;
        const std::string file = c.file;
        const std::string named =
            file.rfind("engine/extra/", 0) == 0 ? "src/engine/extra: a folder in no place" : "src/" + file + ":4:";
        EXPECT_NE(out.find(named), std::string::npos) << out;
    }
}

TEST(LayerCheck, RefusesASourceFolderInNoLayer) {
    TempDir dir;
    Write(dir.path() / "src/storage/A.cpp", "#include \"platform/system/Clock.h\"\n");
    Write(dir.path() / "src/gui/B.cpp", "#include <QWidget>\n");
    std::string out;
    EXPECT_NE(Check(dir.path() / "src", &out), 0);
    EXPECT_NE(out.find("src/gui: a folder in no layer"), std::string::npos) << out;
}

// The order of a source folder's subsystem folders, on a table of layers of our own: the top
// layer's folders are ordered as the others once their list is set, one folder a place.
TEST(LayerCheck, OrdersTheSubsystemFoldersOfAnySourceFolder) {
    const IncludeCase cases[] = {
        {"app/controls/A.cpp", "\"app/main/Window.h\"", false},
        {"app/main/A.cpp", "\"app/controls/Button.h\"", true},
        {"app/main/A.cpp", "\"dialogs/map/MapView.h\"", true},        // across the layer's source folders
        {"dialogs/common/A.cpp", "\"dialogs/map/MapView.h\"", true},  // a folder without a list
        {"dialogs/map/A.cpp", "\"dialogs/common/Controls.h\"", true},
    };
    for (const auto& c : cases) {
        const std::string out = ExpectVerdict(
            c, {"platform", "app/controls", "app/main", "dialogs/common", "dialogs/map"}, "controls main");
        if (c.allowed) continue;
        EXPECT_NE(out.find("src/" + std::string(c.file) + ":4:"), std::string::npos) << out;
        EXPECT_NE(out.find("app/controls comes before app/main"), std::string::npos) << out;
    }
}

// An order is one folder a place: folders joined by "+" (which would include each other) and a
// folder in two places are refused, and so is a subsystem folder the order leaves out.
TEST(LayerCheck, RefusesAnOrderThatIsNotOneFolderAPlace) {
    const struct {
        const char* order;
        const char* named;
    } cases[] = {
        {"controls+main", "\"controls+main\" is no folder name"},
        {"controls main controls", "controls has two places"},
        {"controls", "src/app/main: a folder in no place"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::filesystem::path src = dir.path() / "src";
        std::filesystem::create_directories(src / "platform");
        WriteIncluding(src / "app/main/A.cpp", "\"app/controls/Button.h\"");
        WriteIncluding(src / "app/controls/Button.h", "<vector>");
        std::string out;
        EXPECT_NE(Check(src, &out, OwnTable(dir.path(), c.order)), 0) << c.order;
        EXPECT_NE(out.find(c.named), std::string::npos) << c.order << "\n" << out;
    }
}

}  // namespace
