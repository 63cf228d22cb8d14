// The facade's own rules: its globals, the values it computes and what it refuses.
// ctest-label: threads
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/BackupPassword.h"
#include "engine/EngineMessages.h"
#include "engine/KD.h"
#include "engine/KDCtrl.h"
#include "platform/NotifySink.h"

namespace kd {
namespace {

// With no controller, disk events do nothing, KD_OpenCard gives -99 and every null player or
// controller call is refused. KD_KMLByGroup is refused even though its job has a path.
TEST(KD, BeforeThePlayersNothingIsTouched) {
    KD_OnDiskEvent(QDiskSystem::kEventCardGone);  // no controller: nothing
    KD_OnDiskEvent(QDiskSystem::kEventDirectoryLoaded);
    EXPECT_EQ(KD_OpenCard("D", u""), -99);
    EXPECT_EQ(KD_LoadFileList(nullptr, nullptr), -1);
    EXPECT_EQ(KD_SeekList(nullptr, 0), -1);
    EXPECT_EQ(KD_SetSpeed(nullptr, 4), -1);
    EXPECT_FALSE(KD_Play(nullptr));
    EXPECT_EQ(KD_GetFirstClip(nullptr, nullptr), nullptr);
    STRUCT_GROUPJOB job{};
    job.szPath[0] = u'/';
    EXPECT_FALSE(KD_KMLByGroup(nullptr, &job, 1, 0));
}

// A second KD_CreatePlayers returns the same player, and the manager and the current controller
// stay the same.
TEST(KD, PlayersAreMadeOnceAndCarryTheControllersSettings) {
    KDCtrl* ctrl = KD_CreateCtrl();
    ASSERT_NE(ctrl, nullptr);
    platform::RecordingNotifySink sink;
    KD_SetNotifyWindow(ctrl, &sink, &sink);
    MediaPlayCtrl* play = KD_CreatePlayers(ctrl);
    ASSERT_NE(play, nullptr);
    PlayCtrlManager* manager = KD_Manager();
    EXPECT_EQ(KD_CreatePlayers(ctrl), play);
    EXPECT_EQ(KD_Manager(), manager);
    EXPECT_EQ(KD_CurrentCtrl(), ctrl);

    // Each speed index maps to a code: 4 gives 1, 0 gives 9, 3 gives 6 and 8 gives 5. Indices 9
    // and -1 return -1 and leave the code at 5.
    struct Speed {
        int index, code;
    } speeds[] = {{4, 1}, {0, 9}, {3, 6}, {8, 5}};
    for (const Speed& s : speeds) {
        KD_SetSpeed(play, s.index);
        EXPECT_EQ(ctrl->speedCode.load(), s.code) << s.index;
    }
    EXPECT_EQ(KD_SetSpeed(play, 9), -1);
    EXPECT_EQ(KD_SetSpeed(play, -1), -1);
    EXPECT_EQ(ctrl->speedCode.load(), 5);

    // Level 0 gives -10000, 1 gives -1800, 9 gives -200 and 10 gives 0. A level above 10 clamps to
    // 0 and a negative level to -10000, on both channels alike.
    struct Volume {
        int level, value;
    } volumes[] = {{0, -10000}, {1, -1800}, {9, -200}, {10, 0}, {11, 0}, {-3, -10000}};
    for (const Volume& v : volumes) {
        KD_SetVolume(play, v.level);
        EXPECT_EQ(ctrl->GetVolume(0), v.value) << v.level;
        EXPECT_EQ(ctrl->GetVolume(1), v.value) << v.level;
    }

    // Group jobs: no entries, or an empty first path, start nothing.
    STRUCT_GROUPJOB job{};
    // No entries, a count of 0 and a null job list are each refused without posting WM_JOB_ERROR.
    EXPECT_FALSE(KD_DeleteByGroup(ctrl, &job, 1, 0));
    job.szPath[0] = u'/';
    EXPECT_FALSE(KD_UnlockByGroup(ctrl, &job, 0, 0));
    EXPECT_FALSE(KD_RepairByGroup(ctrl, nullptr, 1, 0));
    EXPECT_EQ(sink.Count(WM_JOB_ERROR), 0u);

    // With a controller, the card-gone event posts exactly one WM_CARD_REMOVED.
    KD_OnDiskEvent(QDiskSystem::kEventCardGone);
    EXPECT_EQ(sink.Messages(), std::vector<uint32_t>{WM_CARD_REMOVED});

    // KD_DestroyPlayers clears the manager and the current controller; KD_DestroyCtrl accepts
    // null.
    KD_DestroyPlayers();
    EXPECT_EQ(KD_Manager(), nullptr);
    EXPECT_EQ(KD_CurrentCtrl(), nullptr);
    KD_DestroyCtrl(ctrl);
    KD_DestroyCtrl(nullptr);
}

// A 64-character password or a null one gives -1 and sets nothing, while 63 characters are
// accepted. A 200-character hint keeps its first 127 characters, and Wipe clears both the password
// and the hint.
TEST(KD, BackupPasswordLengthsAndWipe) {
    const std::string p63(63, 'p'), p64(64, 'p');
    EXPECT_EQ(KD_SetBackupPassword(nullptr, p64.c_str(), nullptr), -1);
    EXPECT_FALSE(backup_password::IsSet());
    EXPECT_EQ(KD_SetBackupPassword(nullptr, nullptr, nullptr), -1);
    const std::u16string hint(200, u'h');
    EXPECT_EQ(KD_SetBackupPassword(nullptr, p63.c_str(), hint.c_str()), 0);
    EXPECT_TRUE(backup_password::IsSet());
    EXPECT_EQ(backup_password::Hint(), std::u16string(127, u'h'));
    backup_password::Wipe();
    EXPECT_FALSE(backup_password::IsSet());
    EXPECT_EQ(backup_password::Hint(), u"");
}

}  // namespace
}  // namespace kd
