#include "app/MainJobWindow.h"

#include <QTreeWidgetItem>

#include "app/CColorListCtrl.h"
#include "app/CGridCtrl.h"
#include "app/CKDPLAYDlg.h"
#include "app/CTextProgressCtrl.h"
#include "app/CVxSkinButton.h"
#include "app/ScreenInfo.h"
#include "app/SkinPictures.h"

namespace kd::app {

namespace {
QTreeWidgetItem* Item(const CKDPLAYDlg& main, int row) { return main.GroupList()->topLevelItem(row); }
}  // namespace

int MainJobWindow::RowCount() const { return m_main.GroupList()->topLevelItemCount(); }

std::string MainJobWindow::RowText(int row) const {
    QTreeWidgetItem* item = Item(m_main, row);
    return item ? item->text(0).toStdString() : std::string();
}

bool MainJobWindow::RowChecked(int row) const {
    QTreeWidgetItem* item = Item(m_main, row);
    return item && item->checkState(0) == Qt::Checked;
}

void MainJobWindow::SetRowChecked(int row, bool checked) {
    if (QTreeWidgetItem* item = Item(m_main, row)) item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

CtrlHandle MainJobWindow::Ctrl() { return m_main.m_pCtrl[0]; }
PlayHandle MainJobWindow::Play() { return m_main.m_pPlayMgr; }
char MainJobWindow::SourceMode() const { return m_main.m_chMode; }

const std::vector<JobRecording>& MainJobWindow::Recordings() const {
    const RecordingTable& table = m_main.Table();
    m_view.clear();
    for (int i = 0; i <= m_main.m_nRecIndex && table.Valid(i); ++i) {
        const STRUCT_RECINFO& e = table[i];
        JobRecording r;
        r.row = e.nRow;
        r.tStart = e.tStart;
        r.tEnd = e.tEnd;
        r.tRowStart = e.tRowStart;
        r.tRowEnd = e.tRowEnd;
        r.lock = e.byLock;
        r.dirIndex = e.byDirIndex;
        r.damaged = e.byDamaged;
        r.sizeMiB = e.wSizeMB;
        r.dateValid = e.dateValid;
        m_view.push_back(r);
    }
    return m_view;
}

void MainJobWindow::SetRecordingLock(int index, uint8_t lock) {
    if (m_main.m_table.Valid(index)) m_main.m_table.SetLock(index, lock);
    if (index >= 0 && index < int(m_view.size())) m_view[size_t(index)].lock = lock;
}

void MainJobWindow::SetRowText(int row, const std::string& text) {
    if (QTreeWidgetItem* item = Item(m_main, row)) item->setText(0, QString::fromStdString(text));
}

int MainJobWindow::RowImage(int row) const {
    QTreeWidgetItem* item = Item(m_main, row);
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

void MainJobWindow::SetRowImage(int row, int image) {
    if (QTreeWidgetItem* item = Item(m_main, row)) {
        item->setData(0, Qt::UserRole, image);
        item->setIcon(0, QIcon(SkinPictures::RecordImage(image)));
    }
}

int MainJobWindow::CurrentGroupRow() const { return m_main.SelectedListRow(); }
int MainJobWindow::GridFocusLine() const { return m_main.GridFocusLine(); }
bool MainJobWindow::GridHeaderSelected() const { return m_main.m_bGridHeaderSel != 0; }
void MainJobWindow::CheckGridFileIndx(int line) { m_main.CheckGridFileIndx(line); }

bool MainJobWindow::PausePlayback() {
    if (!m_main.m_engine.IsPlaying(m_main.m_pPlayMgr)) return false;
    m_main.OnPlayPause();
    return true;
}

void MainJobWindow::ResumePlayback() {
    if (m_main.m_bPaused) m_main.OnPlayPause();
}

bool MainJobWindow::PickBackupFolder(std::string* folder) {
    // A folder the settings file could not keep still takes this job.
    return m_main.m_settings.PickBackupFolder(m_main.m_folders, &m_main, folder) != FolderPick::Cancelled;
}

void MainJobWindow::RunBackupDialog() { m_main.Dialogs().RunBackupDialog(m_main); }

void MainJobWindow::EnableWindow(bool enabled) { m_main.setEnabled(enabled); }

void MainJobWindow::SetJobUi(bool running) {
    m_main.SetUIState(running ? 7 : 3);
    for (int id : {ctl::kOpen, ctl::kToolBox})
        if (CVxSkinButton* b = m_main.Button(id)) b->setEnabled(!running);
    m_main.GroupList()->setEnabled(!running);
    m_main.Grid()->setEnabled(!running);
}

void MainJobWindow::BeginJobUi() { SetJobUi(true); }

void MainJobWindow::EndJobUi() {
    SetJobUi(false);
    m_main.Progress()->hide();
    m_main.Progress()->SetPos(0);
}

void MainJobWindow::ShowProgress(bool shown) { m_main.Progress()->setVisible(shown); }
void MainJobWindow::SetProgressPos(int percent) { m_main.Progress()->SetPos(percent); }

void MainJobWindow::DisableCardCommands() {
    for (int id : {ctl::kSave, 1112, 1113, 1121})
        if (CVxSkinButton* b = m_main.Button(id)) b->setEnabled(false);
}

void MainJobWindow::Redraw() { m_main.update(); }

void MainJobWindow::MapPause() {
    if (m_main.m_pMapDlg) m_main.m_pMapDlg->SetStatusPause();
}

void MainJobWindow::MapReady() {
    if (m_main.m_pMapDlg) m_main.m_pMapDlg->SetStatusReady();
}

void MainJobWindow::MapRefresh() { m_main.RefreshMapWindow(); }

void MainJobWindow::ForgetTable() {
    m_main.m_table.Clear();
    m_main.m_strStatus.clear();
    m_main.m_bSkipFirstNext = 0;
    m_main.update();
    m_main.m_nJumpDir = m_main.m_nJumpDist = 0;
    m_main.m_nCurRecord = 0;
    m_main.m_bGridDblClk = m_main.m_bGridHeaderSel = 0;
    m_main.m_nRecIndex = -1;
    m_main.GroupList()->clear();
}

int MainJobWindow::ReloadSource() {
    KdEngine& engine = m_main.m_engine;
    int result = 0;
    // A card's groups are rebuilt from its directory, reloaded just before.
    if (m_main.m_chMode == 'F')
        result = engine.LoadFile(m_main.m_pPlayMgr, m_main.m_strFilePath);
    else if (m_main.m_chMode == 'L')
        result = engine.LoadFiles(m_main.m_pPlayMgr, m_main.m_vecSourcePaths);
    else
        result = engine.LoadFileList(m_main.m_pPlayMgr, nullptr);
    m_main.m_nLoadResult = result;
    if (result < 1 || !m_main.BuildGroupList()) {
        m_main.OnCardRemoved();
        return 0;
    }
    m_main.SetGridDate();
    return m_main.m_table.Count();
}

void MainJobWindow::SelectEntry(int index) {
    if (!m_main.m_table.Valid(index)) return;
    m_main.SelectListRow(m_main.m_table[index].nRow);
    m_main.m_nCurGroup = m_main.m_table[index].nRow;
    m_main.CheckGridFileIndx(index + 1);
    m_main.UpdateGridScroll(index, true);
    m_main.CheckGridFileIndx(index + 1);
}

void MainJobWindow::FollowSelectedRow() {
    const int row = m_main.SelectedListRow();
    const int first = m_main.m_table.FirstOfRow(row);
    if (m_main.m_table.Valid(first)) m_main.ChooseChannels(m_main.m_table[first]);
}

}  // namespace kd::app
