#pragma once
// The main window's recordings table with its group list and grid, without a widget: the rows
// filled from the table, the grid's current line (the current clip) and how it moves with the
// engine's next-group messages, the clicks on the list and the grid, and the cursor reset when
// the source goes. It reaches its widgets through MainWindowView and playback, the channel views
// and the map window through MainWindowController. Everything runs on the user-interface thread.
#include <cstdint>

#include "app/main/MainWindowView.h"
#include "app/main/RecordingTable.h"

namespace kd::app {

class MainWindowController;

class RecordingListController {
public:
    // The direction of the last move of the current clip.
    enum class Jump { None, SameClip, Backward, Forward };

    RecordingListController(MainWindowController& main, MainWindowView& view) : m_main(main), m_view(view) {}
    RecordingListController(const RecordingListController&) = delete;
    RecordingListController& operator=(const RecordingListController&) = delete;

    // A source's table: the list filled with its rows. StartAtFirstRecord then puts the cursor
    // on its first entry.
    void SetTable(RecordingTable table);
    void StartAtFirstRecord();
    // The source closed: the cursor, the table, the list and the grid emptied.
    void Reset();
    // After a job that changed the card: the cursor, the table and the list forgotten.
    void Forget();
    // The grid filled from the table (its first line and the list's first row selected when
    // the table has entries).
    void SetGridDate();
    void EnableControls(bool on);
    // Set around the first group's seek while a source loads: its next-group message is not a
    // move of the cursor.
    void SetSkipFirstNext(bool skip) { m_bSkipFirstNext = skip ? 1 : 0; }

    // The list and the grid. A click or double click on the list hands the row it selected (-1
    // for none).
    void OnClickList(int row);
    void OnDblclkList(int row);
    // A click or double click on the grid's cell (row, column), as the grid reports it.
    void OnLButtonDownGrid(int row, int column);
    void OnLDButtonDownGrid(int row, int column);
    void OnGridSelChanging(int row) { m_bGridHeaderSel = row == 0 ? 1 : 0; }
    // The grid's double click ended (its release): the click that would follow is not ignored.
    void OnGridDoubleClickEnded() { m_bGridDblClk = 0; }
    // The layout placed the grid: its orientation is set (rows) and it is refilled when asked.
    void OnGridPlaced(bool orientSet, bool refill);
    // The engine's next-group message: entry index plays.
    void OnPlayNext(int index);
    void CheckGridFileIndx(int line);
    void UpdateGridScroll(int nPos, bool bSelect);
    void UpdateFileFocus(bool bNext);
    void FocusGridLine(int line);
    int GridFocusLine() const;
    // The line of a grid cell (1 is the first entry): its row in layout 1, its column in layout 0.
    int GridLine(int row, int column) const { return m_byGridOrient == 1 ? row : column; }
    void SelectEntry(int index);
    void SetRecordingLock(int index, uint8_t lock) {
        if (m_table.Valid(index)) m_table.SetLock(index, lock);
    }
    // The channels of the first entry of the selected row chosen.
    void FollowSelectedRow();

    const RecordingTable& Table() const { return m_table; }
    int RecIndex() const { return m_nRecIndex; }
    int CurRecord() const { return m_nCurRecord; }
    int CurGroup() const { return m_nCurGroup; }
    int GridOrient() const { return m_byGridOrient; }
    bool GridHeaderSelected() const { return m_bGridHeaderSel != 0; }

private:
    void FillGroupList();
    void ResetCursor();
    // The list's selection goes through these, so that the controller knows the selected row.
    void SelectRow(int row);
    void DeselectRow(int row);
    int WrapRecord(int record) const;
    // The current clip sought (its line marked before): the list and grid off meanwhile.
    void SeekCurrentRecord();

    MainWindowController& m_main;
    MainWindowView& m_view;
    RecordingTable m_table;
    int m_nRecIndex = -1;  // the last filled entry; -1 while no source is loaded
    int m_nCurRecord = 0;  // the current clip as a 1-based grid line
    Jump m_jump = Jump::None;
    int m_nJumpDist = 0;     // clips of that move
    int m_nCurGroup = -1;    // the current group's row; -1 while the list is empty
    int m_selectedRow = -1;  // the list's selected row; -1 for none
    uint8_t m_byGridOrient = 0;
    uint8_t m_bGridDblClk = 0;
    uint8_t m_bGridHeaderSel = 0;
    int m_nColWidth = 80;
    int m_bSkipFirstNext = 0;
};

}  // namespace kd::app
