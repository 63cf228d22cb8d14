#pragma once
// The main window's source, without a widget: the card found at start-up, Open with its drive
// scan, password checks and source dialog, dropped files, the card, file or folder loaded into
// the recordings table, the reload after a job, and what a closed or removed source resets. The
// engine is reached through KdEngine, the dialogs through ToolDialogsBase, the rest of the window
// (playback, the list, the map) through MainWindowController. Everything runs on the
// user-interface thread.
#include <cstdint>
#include <string>
#include <vector>

#include "app/bridge/KdEngine.h"
#include "app/main/MainWindowView.h"

namespace kd::app {

class MainWindowController;
class PromptService;
class ToolDialogsBase;

// The chosen source: what the source dialog stores (mode and paths, the password) and the card
// found at start-up.
struct SourceState {
    SourceMode mode = SourceMode::None;
    std::vector<std::string> sourceText;  // entry 0: the root of the card drive
    std::string chosenRoot;               // the root of the drive chosen in the source dialog
    std::string cardRoot;                 // the card found at start-up
    std::string drivePath;                // the card drive's volume path
    std::string filePath;
    std::string sourceFolder;
    std::vector<std::string> sourcePaths;  // a list: the folder, or every dropped file
    std::string password;                  // wiped by every source reset; never logged
    bool passwordOK = false;
    bool askPassword = false;  // a card refused the empty password in Open's drive scan
    std::string status;        // "Working" while a source is loaded
};

class SourceController {
public:
    struct Services {
        KdEngine& engine;
        PromptService& prompts;
        ToolDialogsBase& dialogs;
        MainWindowView& view;
    };
    SourceController(MainWindowController& main, const Services& services);
    SourceController(const SourceController&) = delete;
    SourceController& operator=(const SourceController&) = delete;

    // The first card drive that accepts the empty password is opened (start-up).
    void DiscoverCard();
    // Whether another source may be opened: not while a group job runs, whose card stays open
    // until the job ends. Open and a drop are refused then (the window refuses the drag too).
    bool CanChange() const;
    // Open: the drives scanned, the source dialog, the chosen source loaded.
    void OnOpen();
    // The files dropped on the window become a list source.
    void OnDropFiles(const std::vector<std::string>& paths);
    void OnCardRemoved();
    // The source loaded again after a job that changed it: the number of entries of its table,
    // 0 when it is gone (the window has no source then).
    int ReloadSource();

    // A notification handled: true when it was queued before the source closed and is a
    // next-group, card-removed or position message, which belongs to the closed source and is
    // dropped.
    bool DropStale(uint32_t message);
    void WipePassword();

    SourceState& State() { return m_source; }
    const SourceState& State() const { return m_source; }
    bool Loaded() const { return m_source.mode != SourceMode::None; }
    // The time zone (hours) the card is given when it is opened.
    int TimeZone() const { return m_nTimeZone; }
    void SetTimeZone(int hours) { m_nTimeZone = hours; }
    // The engine's result of the last load (the number of groups; 0: nothing loaded).
    int LoadResult() const { return m_nLoadResult; }

private:
    void OpenSource(bool dropped);
    void LoadSource();
    void ResetSource();
    void CloseOpenSource();
    bool OpenCardResult(int code);
    void CompleteLoadedSource();
    // The source's recordings table built and shown in the list; false (said) when it is empty.
    bool BuildGroupList();

    MainWindowController& m_main;
    KdEngine& m_engine;
    PromptService& m_prompts;
    ToolDialogsBase& m_dialogs;
    MainWindowView& m_view;
    SourceState m_source;
    int m_nTimeZone = 0;
    int m_nLoadResult = 0;
    size_t m_staleNotifications = 0;  // queued when the source closed: handled, or dropped
};

}  // namespace kd::app
