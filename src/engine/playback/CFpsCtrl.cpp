/*
 * Derives the frame interval from the rate: 25 frames per second give 40 ms.
 */
#include "engine/playback/CFpsCtrl.h"

namespace kd {

CFpsCtrl::CFpsCtrl(double frameRate) : m_intervalMs(1000.0 / (frameRate > 0.0 ? frameRate : 30.0)) {}

}  // namespace kd
