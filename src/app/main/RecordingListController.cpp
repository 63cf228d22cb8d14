#include "app/main/RecordingListController.h"

#include <utility>

#include "app/main/MainWindowController.h"
#include "app/main/ToolDialogsBase.h"

namespace kd::app {

void RecordingListController::SetTable(RecordingTable table) {
    m_table = std::move(table);
    FillGroupList();
}

void RecordingListController::StartAtFirstRecord() {
    m_nRecIndex = m_table.Count() - 1;
    m_jump = Jump::None;
    m_nJumpDist = 0;
    m_nCurRecord = 1;
}

void RecordingListController::SelectRow(int row) {
    m_view.SelectListRow(row);
    // A row outside the table still goes to the view, but it does not replace the remembered
    // selection.
    if (row >= 0 && row < m_table.RowCount()) m_selectedRow = row;
}

void RecordingListController::DeselectRow(int row) {
    m_view.DeselectListRow(row);
    // Only the remembered row clears it; deselecting any other row leaves m_selectedRow as it was.
    if (row == m_selectedRow) m_selectedRow = -1;
}

void RecordingListController::ResetCursor() {
    m_bSkipFirstNext = 0;
    m_jump = Jump::None;
    m_nJumpDist = m_nCurRecord = 0;
    m_bGridDblClk = m_bGridHeaderSel = 0;
    // With -1 both grid click handlers return at once, until a new table starts the cursor.
    m_nRecIndex = -1;
}

void RecordingListController::Reset() {
    ResetCursor();
    m_table.Clear();
    m_view.ClearList();
    m_selectedRow = m_nCurGroup = -1;
    m_view.ClearGrid();
    m_view.FocusList();
}

// Unlike Reset, this keeps the grid's cells and leaves the focus where it is.
void RecordingListController::Forget() {
    m_table.Clear();
    ResetCursor();
    m_view.Redraw();
    m_view.ClearList();
    m_selectedRow = m_nCurGroup = -1;
}

void RecordingListController::FillGroupList() {
    // The list widget's rows are replaced, so no row stays selected.
    m_view.FillList(m_table.Rows());
    m_selectedRow = -1;
}

void RecordingListController::EnableControls(bool on) {
    m_view.EnableControl(ctl::kGroupList, on);
    m_view.EnableControl(ctl::kGrid, on);
}

void RecordingListController::SetGridDate() {
    const GridFill g = m_table.Grid(m_byGridOrient, m_view.GridHeight(), m_view.GridItemWidth());
    m_view.FillGrid(g);
    m_nColWidth = g.colWidth;
    if (m_nRecIndex != -1) {
        m_view.SetGridCurrentCell(1, 1);
        SelectRow(0);
        m_view.FocusList();
        m_nCurGroup = m_selectedRow;
        m_view.EnableControl(ctl::kGrid, true);
    }
}

void RecordingListController::OnGridPlaced(bool orientSet, bool refill) {
    if (orientSet) m_byGridOrient = 1;
    if (refill) SetGridDate();
}

void RecordingListController::FocusGridLine(int line) {
    if (m_byGridOrient == 1) m_view.SetGridCurrentCell(line, 1);
    else m_view.SetGridCurrentCell(1, line);
}

int RecordingListController::GridFocusLine() const {
    return GridLine(m_view.GridCurrentRow(), m_view.GridCurrentColumn());
}

int RecordingListController::WrapRecord(int record) const {
    const int lines = m_byGridOrient == 1 ? m_view.GridRowCount() : m_view.GridColumnCount();
    if (lines > 1 && record >= lines) record %= lines - 1;
    return record;
}

void RecordingListController::CheckGridFileIndx(int line) {
    // With no cursor yet, or a negative line, nothing is marked and m_jump keeps its value.
    if (m_nCurRecord == 0 || line < 0) return;
    // The entry before the move is m_nCurRecord - 1. Its row is deselected before the new row is
    // selected, so a move within one group reselects the same row.
    if (m_table.Valid(m_nCurRecord - 1)) DeselectRow(m_table[m_nCurRecord - 1].nRow);
    if (line == m_nCurRecord) {
        m_jump = Jump::SameClip;
        m_nJumpDist = 0;
    } else if (line > m_nCurRecord) {
        m_jump = Jump::Forward;
        m_nJumpDist = line - m_nCurRecord;
    } else {
        m_jump = Jump::Backward;
        m_nJumpDist = m_nCurRecord - line;
    }
    m_nCurRecord = line;
    if (m_table.Valid(line - 1)) SelectRow(m_table[line - 1].nRow);
    m_view.FocusList();
}

void RecordingListController::UpdateGridScroll(int nPos, bool bSelect) {
    // nPos is an entry index, so the grid line used is nPos + 1.
    if (bSelect) FocusGridLine(nPos + 1);
    if (m_byGridOrient == 1) m_view.ScrollGridTo(nPos + 1, 1);
    else m_view.ScrollGridTo(1, nPos + 1);
    m_view.RedrawGrid();
}

void RecordingListController::UpdateFileFocus(bool bNext) {
    if (m_nCurRecord < 1) return;
    // With bNext, the entry at index m_nCurRecord is the one after the current line's entry;
    // without it, the current line's own entry is used.
    const int entry = bNext ? m_nCurRecord : m_nCurRecord - 1;
    if (m_table.Valid(entry)) {
        SelectRow(m_table[entry].nRow);
        m_view.FocusList();
        m_nCurGroup = m_selectedRow;
    }
    // The map marks a group change when the entry at m_nCurRecord and the one before it lie in
    // different rows.
    MapWindow* map = m_main.Map();
    if (map && m_table.Valid(m_nCurRecord) && m_table.Valid(m_nCurRecord - 1) &&
        m_table[m_nCurRecord].nRow != m_table[m_nCurRecord - 1].nRow)
        map->SetStatusSetmark();
    if (bNext) ++m_nCurRecord;
    // This scrolls to line m_nCurRecord + 1 before the record is wrapped and focused.
    UpdateGridScroll(m_nCurRecord, false);
    m_nCurRecord = WrapRecord(m_nCurRecord);
    FocusGridLine(m_nCurRecord);
    m_view.RedrawGrid();
}

void RecordingListController::OnPlayNext(int n) {
    if (!m_table.Valid(n)) return;  // an index the table does not hold
    if (m_nCurRecord >= 1) {
        if (m_bSkipFirstNext == 1 && m_nCurRecord == 1) {
            m_bSkipFirstNext = 0;
            return;
        }
        const int current = m_nCurRecord - 1;
        if (m_table.Valid(current)) DeselectRow(m_table[current].nRow);
        SelectRow(m_table[n].nRow);
        m_nCurGroup = m_selectedRow;
        // The map mark needs a load result above 1 and a change of row between the current entry
        // and entry n.
        if (m_main.Map() && m_main.LoadResult() > 1 && m_table.Valid(current) &&
            m_table[n].nRow != m_table[current].nRow)
            m_main.Map()->SetStatusSetmark();
        // Channels are chosen again only when both the channel presence and the resolution differ
        // from the previous entry, and neither panel is full screen.
        if (n > 0 && m_table[n].group.presence != m_table[n - 1].group.presence &&
            m_table[n].byResolution != m_table[n - 1].byResolution && !m_view.PanelFullScreen(0) &&
            !m_view.PanelFullScreen(1))
            m_main.ChooseChannels(m_table[n]);
        UpdateGridScroll(n, false);
        // Entry n sits on line n + 1; WrapRecord brings that back to the start once it passes the
        // grid's last line.
        m_nCurRecord = WrapRecord(n + 1);
        FocusGridLine(m_nCurRecord);
        m_view.RedrawGrid();
    }
    // A new track line is drawn when the current line's entry and the entry before it are in
    // different rows, that is, when playback has crossed into another group.
    if (m_main.Map() && m_main.LoadResult() > 1 && m_nCurRecord > 1 && m_table.Valid(m_nCurRecord - 1) &&
        m_table.Valid(m_nCurRecord - 2) && m_table[m_nCurRecord - 1].nRow != m_table[m_nCurRecord - 2].nRow)
        m_main.Map()->Createline();
}

void RecordingListController::SeekCurrentRecord() {
    EnableControls(false);
    m_main.SeekRecord(m_nCurRecord - 1);
    EnableControls(true);
}

void RecordingListController::OnLButtonDownGrid(int row, int column) {
    if (m_main.Repeat()) m_main.RepeatOff();
    const int line = GridLine(row, column);
    if (m_nRecIndex == -1 || m_bGridHeaderSel || line < 1 || line >= m_nRecIndex + 2) return;
    CheckGridFileIndx(line);
    // A click that comes after a grid double click only marks its line: the flag is cleared and
    // nothing is sought.
    if (m_bGridDblClk) {
        m_bGridDblClk = 0;
        return;
    }
    m_bGridHeaderSel = 0;
    // CheckGridFileIndx sets SameClip for the current line, so clicking that line seeks as well.
    if (m_jump != Jump::None) SeekCurrentRecord();
    m_nCurGroup = m_selectedRow;
    if (m_table.Valid(line - 1)) m_main.ChooseChannels(m_table[line - 1]);
    m_main.MapReady();
    m_view.Redraw();
    m_view.FocusGrid();
    if (m_main.Map()) m_main.Map()->Createline();
}

void RecordingListController::OnLDButtonDownGrid(int row, int column) {
    const int line = GridLine(row, column);
    if (m_nRecIndex == -1 || m_bGridHeaderSel || line < 1 || line >= m_nRecIndex + 2) return;
    // While this flag is set, the next click the grid reports skips its seek, until
    // OnGridDoubleClickEnded clears the flag.
    m_bGridDblClk = 1;
    m_main.PlayFromPaused();
    m_nCurGroup = m_selectedRow;
    m_main.MapReady();
}

void RecordingListController::OnClickList(int row) {
    if (m_main.Repeat()) m_main.RepeatOff();
    // An out-of-range row is remembered as no selection; FirstOfRow then returns -1 and the
    // handler stops.
    m_selectedRow = row >= 0 && row < m_table.RowCount() ? row : -1;
    const int first = m_table.FirstOfRow(row);
    if (first < 0) return;
    m_main.ChooseChannels(m_table[first]);
    // The row's first entry becomes the grid's current line (first + 1) before CheckGridFileIndx
    // compares it with the cursor.
    UpdateGridScroll(first, true);
    CheckGridFileIndx(first + 1);
    if (m_jump != Jump::None) {
        SeekCurrentRecord();
        // Only a source other than a file refreshes the map here.
        if (m_main.Source().mode != SourceMode::File) m_main.RefreshMapWindow();
    }
    m_view.EnableControl(ctl::kGroupList, true);
    SelectRow(row);
    // The clicked group is the current one: the map draws its track, as after a grid click.
    m_nCurGroup = m_selectedRow;
    if (MapWindow* map = m_main.Map()) {
        map->SetStatusReady();
        map->Createline();
    }
    m_view.Redraw();
    // Focus goes to the grid and then back to the list, so the list ends up holding it.
    m_view.FocusGrid();
    m_view.FocusList();
}

void RecordingListController::OnDblclkList(int row) {
    // The list stays disabled while playback starts, and it is enabled again even when the row had
    // no entries.
    m_view.EnableControl(ctl::kGroupList, false);
    m_selectedRow = row >= 0 && row < m_table.RowCount() ? row : -1;
    const int first = m_table.FirstOfRow(row);
    if (first >= 0) {
        UpdateGridScroll(first, true);
        m_main.PlayFromPaused();
        SelectRow(row);
        m_view.FocusList();
        m_main.MapReady();
    }
    m_view.EnableControl(ctl::kGroupList, true);
}

void RecordingListController::SelectEntry(int index) {
    if (!m_table.Valid(index)) return;
    SelectRow(m_table[index].nRow);
    m_nCurGroup = m_selectedRow;
    // The entry's line is marked, scrolled into view as the current cell, and then marked again;
    // the second call records SameClip with distance 0.
    CheckGridFileIndx(index + 1);
    UpdateGridScroll(index, true);
    CheckGridFileIndx(index + 1);
}

void RecordingListController::FollowSelectedRow() {
    const int first = m_table.FirstOfRow(m_selectedRow);
    // With no selected row, FirstOfRow gives -1; only a valid index chooses channels.
    if (m_table.Valid(first)) m_main.ChooseChannels(m_table[first]);
}

}  // namespace kd::app
