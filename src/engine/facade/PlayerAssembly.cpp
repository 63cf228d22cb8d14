#include "engine/facade/PlayerAssembly.h"

#include "engine/facade/KDCtrl.h"
#include "engine/jobs/CSourceBoxCtx.h"
#include "engine/playback/MediaPlayCtrl.h"
#include "engine/playback/PlayCtrlManager.h"

namespace kd {

PlayerAssembly::PlayerAssembly(KDCtrl& ctrl)
    : m_ctrl(ctrl), m_jobWorker(ctrl.GetJobWorker()), m_manager(std::make_unique<PlayCtrlManager>(&ctrl)) {
    ctrl.CreateContexts();
    for (int ch = 0; ch < 2; ++ch) {
        m_channels[ch] = std::make_unique<MediaPlayCtrl>(&ctrl, ch, m_manager.get());
        m_channels[ch]->SetVideoCtx(ctrl.GetVideoCtx(ch));
        m_channels[ch]->SetBuffers(ctrl.GetVideoQueue(ch), ctrl.GetAudioQueue(ch));
        m_manager->AddChannel(m_channels[ch].get(), ch);
    }
    m_manager->SelectChannel(0);
    // The group jobs work on the manager's list (the repair writes its new frame counts there
    // while playback is stopped).
    PlayCtrlManager* manager = m_manager.get();
    m_jobWorker.SetGroupSource([manager] { return const_cast<std::vector<_channel_info>*>(&manager->GetGroupList()); },
                               [manager] { return manager->GetSourceType() == MediaPlayCtrl::kSourceCard; });
}

PlayerAssembly::~PlayerAssembly() {
    m_jobWorker.Close();  // no job reads the list below
    m_jobWorker.SetGroupSource(nullptr, nullptr);
    // The manager's thread drives the channels, whose threads report into the manager: that
    // thread ends first (nothing starts a channel again), then the channels, the manager last.
    m_manager->StopAndWait();
    m_channels[0].reset();
    m_channels[1].reset();
    m_manager.reset();
}

}  // namespace kd
