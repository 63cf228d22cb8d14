/*
 * Takes the main window from no source to a loaded one and back. DiscoverCard (start-up), OnOpen
 * and OnDropFiles choose the source, and LoadSource or OpenSource open it; each opened source ends
 * in CompleteLoadedSource, which builds the recordings table and hands it to the list. Any failure
 * along the way ends in OnCardRemoved, which closes the engine's playback, file and card, wipes
 * the password, sets the mode to None and counts the notifications still queued so that DropStale
 * can drop the closed source's ones. ReloadSource repeats the load for the current mode after a
 * job.
 */
#include "app/main/SourceController.h"

#include <utility>

#include "app/controls/PromptService.h"
#include "app/main/MainWindowController.h"
#include "app/main/ToolDialogsBase.h"
#include "engine/messages/EngineMessages.h"
#include "platform/system/SecureZero.h"

namespace kd::app {

namespace {

// Card-open results of the engine.
constexpr int kCardOpened = 0, kCardAccessRefused = -8, kCardBusy = -20, kCardPasswordRefused = -99;

// Source types of the players.
constexpr int kSourceFiles = 1, kSourceCard = 2;

// The message for a card the engine would not open because it may not be read (357) or another
// program is changing it (358); 0 for any other result.
unsigned CardRefusalText(int code) {
    // With 0 as the "no text" value, a caller can test the result in an if and show a warning only
    // for these two codes.
    if (code == kCardAccessRefused) return 357;
    if (code == kCardBusy) return kCardInUseText;
    return 0;
}

}  // namespace

SourceController::SourceController(MainWindowController& main, const Services& s)
    : m_main(main), m_engine(s.engine), m_prompts(s.prompts), m_dialogs(s.dialogs), m_view(s.view) {}

void SourceController::WipePassword() {
    platform::SecureZero(m_source.password.data(), m_source.password.size());
    m_source.password.clear();
}

// The counter goes down for every notification handled while it is positive, but only the three
// source messages are dropped. With 2 queued, a card-removed message then a timer message: the
// first is dropped, the second is handled, and the counter is 0.
bool SourceController::DropStale(uint32_t message) {
    const bool stale = m_staleNotifications > 0;
    if (stale) --m_staleNotifications;
    return stale && (message == WM_PLAY_NEXT || message == WM_CARD_REMOVED || message == WM_GPS_POSITION);
}

void SourceController::DiscoverCard() {
    // The password is emptied first, so each drive is tried with the empty password and the first
    // drive that accepts it is used.
    m_source.password.clear();
    for (const std::string& root : m_dialogs.RefreshDriveList()) {
        m_source.passwordOK = m_dialogs.CheckCardPassword(m_main, root, m_source.password);
        if (!m_source.passwordOK) continue;
        m_source.cardRoot = root;
        m_source.mode = SourceMode::Card;
        m_engine.SetSourceMode(m_main.Play(), SourceMode::Card);
        int device = -1, partition = -1;
        if (m_dialogs.GetDriveDeviceNumber(root[0], &device, &partition)) {
            int slot = 0;
            m_dialogs.OpenCardSource(m_main, &slot, "car2://" + std::to_string(device));
            m_source.sourceText.push_back(root);
            m_source.drivePath = std::string("\\\\.\\") + root[0] + ":";
            LoadSource();
        }
        break;
    }
}

void SourceController::CloseOpenSource() {
    m_engine.StopPlay(m_main.Play());
    m_engine.CloseFile(m_main.Play());
    m_engine.CloseCard();
    m_main.ShowStopped();
}

void SourceController::ResetSource() {
    m_dialogs.EndSourceDialogs();
    WipePassword();
    m_source.status.clear();
    m_main.ShowNoSource();
}

void SourceController::LoadSource() {
    // An open source is closed before the reset, so the engine never has two sources open.
    if (Loaded()) CloseOpenSource();
    ResetSource();
    m_nTimeZone = m_engine.TimeZoneOffset();
    m_main.MapReady();
    m_view.EnableControl(ctl::kToolBox, true);
    m_engine.SetSourceType(m_main.Play(), kSourceCard);
    if (m_source.mode == SourceMode::Card) {
        // A card mode without a source text has no card to open, so the source is reset as if the
        // card had gone.
        if (m_source.sourceText.empty()) {
            OnCardRemoved();
            return;
        }
        const int code = m_engine.OpenCard(m_source.cardRoot, m_source.password);
        if (code == kCardOpened) {
            m_engine.CloseFile(m_main.Play());
            m_nLoadResult = m_engine.LoadFileList(m_main.Play(), nullptr);
            // A load result of 0 means the card opened but has no groups: the time zone is still
            // given to it before everything is reset.
            if (m_nLoadResult == 0) {
                m_engine.SetTimeZone(m_main.Ctrl(), m_source.cardRoot, int8_t(m_nTimeZone));
                OnCardRemoved();
                return;
            }
        } else {
            if (const unsigned text = CardRefusalText(code)) ShowWarning(m_prompts, text);
            m_source.status.clear();
            OnCardRemoved();
            return;
        }
        m_engine.SetTimeZone(m_main.Ctrl(), m_source.cardRoot, int8_t(m_nTimeZone));
    }
    CompleteLoadedSource();
}

bool SourceController::CanChange() const { return !m_main.JobRunning(); }

void SourceController::OnOpen() {
    if (!CanChange()) return;
    OpenSource(false);
    if (m_main.Map()) m_main.Map()->Createline();
}

void SourceController::OnDropFiles(const std::vector<std::string>& paths) {
    if (!CanChange()) return;
    m_source.sourcePaths = paths;
    m_source.mode = SourceMode::List;
    m_engine.SetSourceMode(m_main.Play(), SourceMode::List);
    OpenSource(true);
}

void SourceController::OpenSource(bool dropped) {
    m_nTimeZone = m_engine.TimeZoneOffset();
    if (Loaded()) {
        m_main.ResetPlaybackOptions();
        CloseOpenSource();
    }
    // Keeps the mode that OnDropFiles set, so that a drop skips the dialog and still loads as a
    // list.
    const SourceMode droppedMode = m_source.mode;
    ResetSource();
    if (!dropped) {
        m_source.askPassword = false;
        // The password was just wiped, so the empty password is tried. askPassword ends true only
        // when at least one drive was scanned and none accepted. With no drives it stays false.
        for (const std::string& root : m_dialogs.RefreshDriveList()) {
            m_source.passwordOK = m_dialogs.CheckCardPassword(m_main, root, m_source.password);
            m_source.askPassword = !m_source.passwordOK;
            if (m_source.passwordOK) break;
        }
    }
    m_main.MapReady();
    if (dropped) {
        m_source.mode = droppedMode;
    } else if (!m_dialogs.RunSourceDialog(m_main)) {
        return;
    }
    if (m_source.mode == SourceMode::List || m_source.mode == SourceMode::File) {
        m_main.SetUIState(UiState::FileOpened);
        m_view.EnableControl(ctl::kPositionSlider, true);
        m_view.EnableControl(ctl::kVolumeSlider, true);
        m_engine.SetSourceType(m_main.Play(), kSourceFiles);
    } else if (m_source.mode == SourceMode::Card) {
        m_view.EnableControl(ctl::kToolBox, true);
        m_engine.SetSourceType(m_main.Play(), kSourceCard);
        // A card that went between the listing and Open has left no source text: the check
        // names the drive that was chosen.
        const std::string root = m_source.sourceText.empty() ? m_source.chosenRoot : m_source.sourceText[0];
        m_source.passwordOK = m_dialogs.VerifyCardPassword(m_main, root, m_source.password);
        if (!m_source.passwordOK) {
            OnCardRemoved();
            return;
        }
    }
    switch (m_source.mode) {
    case SourceMode::File:
    case SourceMode::List: {
        // m_nLoadResult records only a list load, not a single file's load; a result of 0 gives
        // information 355.
        const int loaded = m_source.mode == SourceMode::File
                               ? m_engine.LoadFile(m_main.Play(), m_source.filePath)
                               : (m_nLoadResult = m_engine.LoadFiles(m_main.Play(), m_source.sourcePaths));
        if (loaded == 0) {
            PromptRequest r;
            r.textId = 355;
            r.icon = PromptIcon::Information;
            m_prompts.Show(r);
            OnCardRemoved();
            return;
        }
        break;
    }
    case SourceMode::Card:
        if (m_source.sourceText.empty()) {
            ShowWarning(m_prompts, 302);
            OnCardRemoved();
            return;
        }
        // OpenCardResult has already reset the source when it returns false.
        if (!OpenCardResult(m_engine.OpenCard(m_source.sourceText[0], m_source.password))) return;
        m_engine.SetTimeZone(m_main.Ctrl(), m_source.sourceText[0], int8_t(m_nTimeZone));
        break;
    case SourceMode::None: return;
    }
    CompleteLoadedSource();
}

bool SourceController::OpenCardResult(int code) {
    // Copied because OnCardRemoved, reached below, can change the source state this is read from.
    const std::string root = m_source.sourceText[0];
    if (code == kCardOpened) {
        m_engine.CloseFile(m_main.Play());
        m_nLoadResult = m_engine.LoadFileList(m_main.Play(), nullptr);
        if (m_nLoadResult != 0) return true;
        m_engine.SetTimeZone(m_main.Ctrl(), root, int8_t(m_nTimeZone));
        ShowWarning(m_prompts, 302);
    } else if ((code >= -3 && code <= -1) || code > 0) {
        m_source.status.clear();
        ShowWarning(m_prompts, 314, 0, {root.substr(0, 1)});
    } else if (const unsigned text = CardRefusalText(code)) {
        m_source.status.clear();
        ShowWarning(m_prompts, text);
    } else if (code == kCardPasswordRefused) {
        // A refused password: the user is told so, never that the card is not formatted.
        m_source.status.clear();
        ShowWarning(m_prompts, 321);
    } else {
        m_source.status.clear();
        ShowWarning(m_prompts, 301);
    }
    OnCardRemoved();
    return false;
}

void SourceController::CompleteLoadedSource() {
    // The drive path is empty unless DiscoverCard found the card.
    m_engine.SetCardDrive(m_main.Ctrl(), m_source.drivePath);
    if (!BuildGroupList()) return;
    // Status becomes "Working" only after the table was built, so a failed build leaves it empty.
    m_source.status = "Working";
    m_main.ShowLoadedSource();
}

bool SourceController::BuildGroupList() {
    // The backup flag is cleared before the table is built, even when the build then fails.
    m_main.Jobs().m_bBackupActive = false;
    m_engine.SetSourceMode(m_main.Play(), m_source.mode);
    if (!Loaded()) return false;
    RecordingTable table;
    // The table is built locally and moved into the list only when it has entries, so an empty
    // source never replaces the list's table.
    if (table.Build(m_engine, m_main.Play()) == 0) {
        m_source.status.clear();
        ShowWarning(m_prompts, 302);
        return false;
    }
    RecordingListController& list = m_main.List();
    list.SetTable(std::move(table));
    m_view.EnableControl(ctl::kPositionSlider, true);
    m_view.EnableControl(ctl::kVolumeSlider, true);
    m_main.RefreshMapWindow();
    list.StartAtFirstRecord();
    return true;
}

void SourceController::OnCardRemoved() {
    CloseOpenSource();
    // What is queued once playback has stopped belongs to the closed source: its next-group,
    // card-removed and position messages are dropped when they come (a handler never drains the
    // queue it runs from), so that nothing of it shows after the reset; the rest are handled in
    // their order.
    m_staleNotifications = m_view.PendingNotifications();
    ResetSource();
    // Must follow ResetSource: from here Loaded() is false until a source is chosen again.
    m_source.mode = SourceMode::None;
    m_main.ShowSourceRemoved();
}

int SourceController::ReloadSource() {
    const PlayHandle play = m_main.Play();
    int result = 0;
    // A card's groups are rebuilt from its directory, reloaded just before.
    if (m_source.mode == SourceMode::File) result = m_engine.LoadFile(play, m_source.filePath);
    else if (m_source.mode == SourceMode::List) result = m_engine.LoadFiles(play, m_source.sourcePaths);
    else result = m_engine.LoadFileList(play, nullptr);
    m_nLoadResult = result;
    // Any result below 1 counts as no groups, and so does a result whose table has no entries;
    // either one leaves the window without a source.
    if (result < 1 || !BuildGroupList()) {
        OnCardRemoved();
        return 0;
    }
    m_main.List().SetGridDate();
    return m_main.List().Table().Count();
}

}  // namespace kd::app
