// The include check of the test run (cmake/CheckLayerIncludes.cmake), run on made-up source trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/TempDir.h"

namespace {

using namespace kd::test;

// Runs the check on the tree at src; its exit status, with what it printed in *out.
int Check(const std::filesystem::path& src, std::string* out) {
    return RunCommand("cmake -DSOURCE_DIR=" + Quote(src.string()) + " -P " +
                          Quote(std::string(KD_SOURCE_DIR) + "/cmake/CheckLayerIncludes.cmake") + " 2>&1",
                      out);
}

void Write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(LayerCheck, RefusesEveryIncludeThatClimbsALayer) {
    const struct {
        const char* file;
        const char* include;
        bool allowed;
    } cases[] = {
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
        {"app/A.cpp", "\"dialogs/FormatDlg.h\"", true},
        {"dialogs/A.cpp", "\"app/Window.h\"", true},
        {"dialogs/A.cpp", "<QtWidgets/QDialog>", true},
        {"app/A.cpp", "\"engine/playback/PlayCtrl.h\"", true},
        // Inside a layer, by the order of its subsystem folders.
        {"engine/playback/A.cpp", "\"engine/facade/KDCtrl.h\"", false},
        {"engine/output/A.h", "\"engine/facade/EngineMessages.h\"", false},
        {"engine/groups/A.h", "\"engine/facade/KD.h\"", false},
        {"engine/output/A.cpp", "\"engine/jobs/FieldReencoder.h\"", false},
        {"engine/output/A.cpp", "\"engine/playback/FrameDesc.h\"", false},
        {"storage/container/A.h", "\"storage/card/QDiskFileIO.h\"", false},
        {"platform/files/A.cpp", "\"platform/display/Surface.h\"", false},
        {"engine/extra/A.cpp", "<vector>", false},  // a folder in no place of the order
        {"engine/facade/A.cpp", "\"engine/playback/PlayCtrl.h\"", true},
        {"engine/jobs/A.cpp", "\"engine/output/FFCodec.h\"", true},
        {"engine/playback/A.cpp", "\"engine/messages/EngineMessages.h\"", true},
        {"storage/card/A.cpp", "\"storage/container/FileIOInstance.h\"", true},
        {"storage/cipher/A.cpp", "\"storage/container/FileIOInstance.h\"", true},  // folders that include each other
        {"storage/container/A.cpp", "\"storage/cipher/CryptoI.h\"", true},
        {"dialogs/map/A.cpp", "\"app/main/X.h\"", true},  // the top layer's folders have no order
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::filesystem::path src = dir.path() / "src";
        for (const char* layer : {"platform", "storage", "engine", "app", "dialogs"})
            std::filesystem::create_directories(src / layer);
        Write(src / c.file, std::string("// a file\n\n#pragma once\n#include ") + c.include + "\nint x;\n");
        std::string out;
        const int status = Check(src, &out);
        if (c.allowed) {
            EXPECT_EQ(status, 0) << c.file << " " << c.include << "\n" << out;
        } else {
            EXPECT_NE(status, 0) << c.file << " " << c.include;
            const std::string file = c.file;
            const std::string named =
                file.rfind("engine/extra/", 0) == 0 ? "src/engine/extra: a folder in no place" : "src/" + file + ":4:";
            EXPECT_NE(out.find(named), std::string::npos) << out;
        }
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

}  // namespace
