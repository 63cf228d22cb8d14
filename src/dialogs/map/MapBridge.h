#pragma once
// The object the map page reaches as "external" over the web channel: the page's calls back
// into the map window, and nothing else (the window itself is never exposed). Each call is
// answered by the window through Calls; a missing answer gives an empty result.
#include <functional>

#include <QObject>
#include <QString>
#include <QVariantList>

namespace kd::dialogs {

class MapBridge : public QObject {
    Q_OBJECT
public:
    // DebugView keeps at most this many characters of a text.
    static constexpr int kDebugTextLimit = 256;

    struct Calls {
        std::function<QVariantList()> gpsData;
        std::function<QString()> jpgNum;
        std::function<QString()> recMidIndex;
        std::function<void(const QString&)> debugView;
    };

    explicit MapBridge(Calls calls, QObject* parent = nullptr) : QObject(parent), m_calls(std::move(calls)) {}

    // Test entries the pages do not use.
    Q_INVOKABLE QString JS2C_GetData() const;
    Q_INVOKABLE QVariantList JS2C_GetDataList() const;
    // The current group's filtered track: latitude, longitude, frame number per point, then
    // (with a current record in the group) the marker's point index.
    Q_INVOKABLE QVariantList JS2C_GetGPSData();
    Q_INVOKABLE QString JS2C_GetJpgNum();
    Q_INVOKABLE QString JS2C_GetrecMidindx();
    Q_INVOKABLE void DebugView(const QString& text);

private:
    Calls m_calls;
};

}  // namespace kd::dialogs
