#pragma once
// The two-channel player assembled on a controller: the manager (its thread starts at once), the
// controller's contexts, and two media channels attached to the controller's video contexts and
// frame queues and registered with the manager, channel 0 the main channel; the controller's job
// worker works on the manager's group list. The facade holds one from KD_CreatePlayers to
// KD_DestroyPlayers; tests and kdtool build theirs on a controller with test backends.
//
// The controller's notify sink and video windows are set before the assembly is made (the
// contexts take the windows when they are created). The assembly ends before its controller:
// the job worker is closed and let go of the list first, then the manager's thread ends, then
// the channels with their threads, then the manager they report into, so a channel still
// playing never reports into a freed manager.
#include <memory>

namespace kd {

class CSourceBoxCtx;
class KDCtrl;
class MediaPlayCtrl;
class PlayCtrlManager;

class PlayerAssembly {
public:
    explicit PlayerAssembly(KDCtrl& ctrl);
    ~PlayerAssembly();
    PlayerAssembly(const PlayerAssembly&) = delete;
    PlayerAssembly& operator=(const PlayerAssembly&) = delete;

    KDCtrl& Ctrl() const { return m_ctrl; }
    PlayCtrlManager& Manager() const { return *m_manager; }
    // index: 0 or 1.
    MediaPlayCtrl& Channel(int index) const { return *m_channels[index]; }

private:
    KDCtrl& m_ctrl;
    CSourceBoxCtx& m_jobWorker;  // the worker given the group list
    std::unique_ptr<PlayCtrlManager> m_manager;
    std::unique_ptr<MediaPlayCtrl> m_channels[2];
};

}  // namespace kd
