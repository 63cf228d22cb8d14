/*
 * Answers the page's calls by forwarding each to its Calls function; an unset one yields an empty
 * list or string, and the two test entries read MapPageProtocol's fixed texts.
 */
#include "dialogs/map/MapBridge.h"

#include "dialogs/map/MapPageProtocol.h"

namespace kd::dialogs {

QString MapBridge::JS2C_GetData() const { return QString::fromStdString(MapPageProtocol::GetDataText()); }

QVariantList MapBridge::JS2C_GetDataList() const {
    QVariantList list;
    for (const std::string& s : MapPageProtocol::GetDataList()) list.append(QString::fromStdString(s));
    return list;
}

QVariantList MapBridge::JS2C_GetGPSData() { return m_calls.gpsData ? m_calls.gpsData() : QVariantList(); }

QString MapBridge::JS2C_GetJpgNum() { return m_calls.jpgNum ? m_calls.jpgNum() : QString(); }

QString MapBridge::JS2C_GetrecMidindx() { return m_calls.recMidIndex ? m_calls.recMidIndex() : QString(); }

void MapBridge::DebugView(const QString& text) {
    // Longer texts are cut to kDebugTextLimit characters first.
    if (m_calls.debugView) m_calls.debugView(text.left(kDebugTextLimit));
}

}  // namespace kd::dialogs
