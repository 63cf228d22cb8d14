/*
 * Supplies the offline engine's only out-of-line answers: controller tokens counted up from 1, a
 * prefix check on locators, a cap on password length and a format that always fails.
 */
#include "app/OfflineEngine.h"

namespace kd::app {

CtrlHandle OfflineEngine::CreateCtrl() {
    // A token, never dereferenced.
    return reinterpret_cast<CtrlHandle>(m_nextCtrl++);
}

int OfflineEngine::Open(CtrlHandle, const std::string& locator) {
    return locator.rfind("car2://", 0) == 0 ? 1 : 0;
}

int OfflineEngine::SetBackupPassword(CtrlHandle, const std::string& password,
                                     const std::u16string*) {
    return password.size() > 63 ? -1 : 0;
}

bool OfflineEngine::FormatCard(CtrlHandle, const std::string&, const std::vector<uint8_t>&,
                               CardProgress, int* error) {
    if (error) *error = -1;
    return false;
}

}  // namespace kd::app
