// The player as the facade, kdtool and the tests assemble it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/facade/KDCtrl.h"
#include "engine/facade/PlayerAssembly.h"
#include "engine/jobs/CSourceBoxCtx.h"
#include "engine/playback/MediaPlayCtrl.h"
#include "engine/playback/PlayCtrlManager.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"
#include "platform/system/NotifySink.h"

namespace kd {
namespace {

TEST(PlayerAssembly, TheJobWorkerWorksOnTheManagersGroupsUntilTheAssemblyGoes) {
    setenv("KDPLAY_SOUND", "silent", 1);
    test::TempDir dir;
    const std::string folder = dir.file("trip");
    std::filesystem::create_directory(folder);
    std::vector<std::string> files;
    for (const char* date : {"2016-01-06 12:00:00", "2016-01-06 12:00:20"}) {
        test::SampleOptions o;
        o.seconds = 1;
        o.date = date;
        files.push_back(folder + "/" + std::to_string(files.size()) + ".avi");
        ASSERT_EQ(test::WriteSampleRecording(files.back(), o), "");
    }

    platform::RecordingNotifySink sink;
    KDCtrl ctrl;
    ctrl.SetNotifySink(&sink);
    auto players = std::make_unique<PlayerAssembly>(ctrl);
    PlayCtrlManager& manager = players->Manager();
    for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(players->Channel(ch).IsMainChannel(), ch == 0);
    manager.SetSourceType(MediaPlayCtrl::kSourceFiles);
    ASSERT_EQ(manager.LoadFolder(&folder), 2);

    // What no job output may write over: the loaded files, read from the manager's groups.
    std::vector<std::string> sources = ctrl.GetJobWorker().SourceFiles();
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(sources, files);

    players.reset();  // the worker lets go of the list before the manager goes
    EXPECT_TRUE(ctrl.GetJobWorker().SourceFiles().empty());
    ctrl.SetNotifySink(nullptr);
}

}  // namespace
}  // namespace kd
