/*
 * Defines the fake engine's parts that are not inline: printing of handles into the call log, the
 * group-job recorder that keeps the last request, and two lookups tests run over the recorded
 * calls.
 */
#include "app/RecordingEngine.h"

namespace kd::test {

// A null handle prints as 0. Otherwise the handle's number follows "ctrl", so the first CreateCtrl
// handle shows as "ctrl1".
void RecordingEngine::Put(std::ostringstream& out, app::CtrlHandle c) {
    if (c) out << "ctrl" << reinterpret_cast<uintptr_t>(c);
    else out << '0';
}

void RecordingEngine::Put(std::ostringstream& out, app::PlayHandle p) {
    if (p) out << "play" << reinterpret_cast<uintptr_t>(p);
    else out << '0';
}

// Each job kind is logged under its facade name with the entry count. Save also logs 1 for Kdff
// and 0 otherwise. The request and its entries are kept for tests, and jobResult is the answer.
bool RecordingEngine::StartGroupJob(CtrlHandle c, const GroupJobRequest& r) {
    const size_t n = r.entries.size();
    switch (r.kind) {
    case JobKind::Save: Record("BackupByGroup", c, n, int(r.format == SaveFormat::Kdff)); break;
    case JobKind::Delete: Record("DeleteByGroup", c, n); break;
    case JobKind::Unlock: Record("UnlockByGroup", c, n); break;
    case JobKind::Repair: Record("RepairByGroup", c, n); break;
    case JobKind::Kml: Record("KMLByGroup", c, n); break;
    case JobKind::None: Record("StartGroupJob", c, n); break;
    }
    job = r;
    jobs = r.entries;
    return jobResult;
}

std::vector<std::string> RecordingEngine::CallsNamed(const std::string& name) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.rfind(name + "(", 0) == 0) out.push_back(c);
    return out;
}

// The prefix here may include arguments, so "SeekList(play1, 0)" matches only that seek.
int RecordingEngine::IndexOf(const std::string& prefix) const {
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].rfind(prefix, 0) == 0) return int(i);
    return -1;
}

}  // namespace kd::test
