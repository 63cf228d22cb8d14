// The recordings table: entries from the engine's clips, the group list's rows and the grid in
// both layouts.
#include <gtest/gtest.h>

#include "app/main/RecordingTable.h"
#include "platform/text/LangStrings.h"

namespace kd::app {
namespace {

// One clip: group id, frames, rate, start (hour, minute, second of 2024-03-05), lock, damaged,
// channels present, resolution code, size.
struct ClipSpec {
    int group = 1;
    uint32_t frames = 900;
    uint8_t fps = 30;
    uint8_t hour = 10, minute = 0, second = 0;
    uint8_t lock = 0;
    uint8_t damaged = 0;
    uint8_t presence = 1;
    uint8_t resolution = 3;
    uint16_t size = 100;
    uint8_t month = 3;
};

RecordingTable::Clip Make(const ClipSpec& s) {
    RecordingTable::Clip c;
    ClipEntry& e = c.entry;
    e.resolution = s.resolution;
    e.frameRate = s.fps;
    const uint8_t date[6] = {24, s.month, 5, s.hour, s.minute, s.second};
    std::copy(date, date + 6, e.cardDate);
    e.sizeMiB = s.size;
    e.lockFlags = s.lock;
    e.emptyClip = s.damaged;
    e.frameCount = s.frames;
    c.pair.groupId = s.group;
    c.pair.presence = s.presence;
    for (int ch = 0; ch < 2; ++ch) c.pair.clip[ch].emptyClip = s.damaged;
    return c;
}

class Table : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetCurrentLangId(1033);
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(Table, ContinuingClipStartsOnTheGroupTimelineWithTheLostFraction) {
    RecordingTable t;
    // 903 frames at 30 fps leave 0.1 s: the next clip starts a second later; 901 leave 1/30 s.
    t.Build({Make({.frames = 903}), Make({.frames = 903, .minute = 1}), Make({.frames = 901, .minute = 2}),
             Make({.frames = 900, .minute = 3})});
    ASSERT_EQ(t.Count(), 4);
    EXPECT_EQ(t[1].tRowStart, t[0].tRowEnd + 1);
    EXPECT_EQ(t[2].tRowStart, t[1].tRowEnd);
    EXPECT_EQ(t[0].nRowFirst, 0);
    EXPECT_EQ(t[1].nRowFirst, 0);
    EXPECT_EQ(t.RowCount(), 1);
}

TEST_F(Table, RowsCarryNumbersMarksLengthsAndSizes) {
    RecordingTable t;
    t.Build({Make({.group = 1, .frames = 1800, .size = 120}),
             Make({.group = 1, .frames = 1800, .minute = 1, .size = 130}),
             Make({.group = 2, .frames = 0, .hour = 11, .lock = 0x08}),
             Make({.group = 3, .hour = 12, .damaged = 1, .presence = 3}),
             Make({.group = 4, .hour = 13, .presence = 2, .resolution = 9})});
    const std::vector<ListRow> rows = t.Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].id, "001");
    EXPECT_EQ(rows[0].resolution, "NTSC");
    EXPECT_EQ(rows[0].start, "2024/03/05 10:00:00");
    EXPECT_EQ(rows[0].length, "00:02:00");
    EXPECT_EQ(rows[0].size, "250 MB");
    EXPECT_EQ(rows[0].image, recimage::kNormal);
    // A row without frames.
    EXPECT_EQ(rows[1].id, "002 -Locked");
    EXPECT_EQ(rows[1].image, recimage::kLocked);
    EXPECT_EQ(rows[1].length, "00:00:00");
    EXPECT_EQ(rows[1].size, "1 MB");
    EXPECT_EQ(rows[2].id, "003 -Damaged");
    EXPECT_EQ(rows[2].resolution, "2CH");
    EXPECT_EQ(rows[3].resolution, "");  // a code outside the table
    EXPECT_EQ(t.FirstOfRow(0), 0);
    EXPECT_EQ(t.FirstOfRow(1), 2);
    EXPECT_EQ(t.FirstOfRow(4), -1);
    EXPECT_EQ(t.FirstOfRow(-1), -1);
}

TEST_F(Table, RefusesDatesThatAreNoCalendarDateAndRatesOfZero) {
    RecordingTable t;
    t.Build({Make({.month = 13}), Make({.group = 2, .fps = 0}), Make({.group = 3, .hour = 24})});
    ASSERT_EQ(t.Count(), 3);
    EXPECT_FALSE(t[0].dateValid);
    EXPECT_EQ(t[0].tStart, 0);
    EXPECT_TRUE(t[1].dateValid);
    EXPECT_EQ(t[1].tEnd, t[1].tStart);  // no division by a rate of 0
    EXPECT_FALSE(t[2].dateValid);
    const std::vector<ListRow> rows = t.Rows();
    EXPECT_EQ(rows[0].start, "");
    EXPECT_EQ(rows[0].length, "");
}

TEST_F(Table, HoldsAtMost256Entries) {
    std::vector<RecordingTable::Clip> clips;
    for (int i = 0; i < 300; ++i) clips.push_back(Make({.group = i}));
    RecordingTable t;
    EXPECT_EQ(t.Build(clips), 256);
    EXPECT_EQ(t.RowCount(), 256);
}

TEST_F(Table, GridInRowsLabelsGroupsAndMarksLockedAndDamagedClips) {
    RecordingTable t;
    t.Build({Make({.group = 1}), Make({.group = 1, .minute = 1, .lock = 0x08}),
             Make({.group = 2, .hour = 11, .damaged = 1}), Make({.group = 3, .hour = 12, .lock = 0x0A, .damaged = 1})});
    const GridFill g = t.Grid(1, 23 + 24 * 9, 280);
    EXPECT_EQ(g.rows, 10);  // a window full: more than the clips and the header
    EXPECT_EQ(g.columns, 2);
    EXPECT_EQ(g.fixedColumns, 0);
    EXPECT_EQ(g.columnWidths, (std::vector<int>{50, 208}));
    EXPECT_EQ(g.rowHeights[0], 21);
    EXPECT_EQ(g.rowHeights[1], 24);
    EXPECT_EQ(g.cells[0][0].text, "ID");
    EXPECT_EQ(g.cells[0][1].text, "Date/Time");
    EXPECT_EQ(g.cells[1][0].text, "G1-1");
    EXPECT_EQ(g.cells[2][0].text, "G1-2");
    EXPECT_EQ(g.cells[3][0].text, "G2-1");
    EXPECT_EQ(g.cells[1][1].text, "        2024/03/05  10:00:00 ");
    EXPECT_EQ(g.cells[2][1].text, " 2024/03/05  10:01:00 ");
    EXPECT_EQ(g.cells[1][1].fore, 0x80u);
    EXPECT_EQ(g.cells[2][1].back, 0xCCFFFFu);
    EXPECT_EQ(g.cells[2][1].image, recimage::kLocked08);
    EXPECT_EQ(g.cells[3][1].back, 0xCCCCFFu);
    EXPECT_EQ(g.cells[3][1].image, recimage::kDamaged);
    EXPECT_EQ(g.cells[4][1].image, recimage::kLockedBoth);  // the lock picture stays
    EXPECT_EQ(g.cells[0][0].back, 0x808080u);
    EXPECT_EQ(g.cells[6][1].text, "");
}

TEST_F(Table, GridInColumnsWidensFewClips) {
    struct Case {
        int clips;
        int width;
    };
    // 800 / clips below 11 clips, truncated (266.7 for 3); 80 from 11 on.
    for (const Case c : {Case{1, 800}, Case{3, 266}, Case{4, 200}, Case{5, 160}, Case{10, 80}, Case{11, 80}}) {
        std::vector<RecordingTable::Clip> clips;
        for (int i = 0; i < c.clips; ++i) clips.push_back(Make({.group = i}));
        RecordingTable t;
        t.Build(clips);
        const GridFill g = t.Grid(0, 200, 280);
        EXPECT_EQ(g.rows, 2);
        EXPECT_EQ(g.fixedColumns, 1);
        EXPECT_EQ(g.columnWidths[0], 44);
        EXPECT_EQ(g.columnWidths[1], c.width) << c.clips;
        EXPECT_EQ(g.cells[0][1].text, "G1-1  2024/03/05");
        EXPECT_EQ(g.cells[1][1].text, " 10:00:00 ");
        EXPECT_EQ(g.cells[1][1].fore, 0x808080u);
    }
}

}  // namespace
}  // namespace kd::app
