#include "dialogs/map/MapView.h"

#include <string>

#include <QCoreApplication>
#include <QtGlobal>

#include "platform/files/DebugLog.h"
#include "platform/libraries/LazyLibrary.h"
#include "platform/system/EffectiveUser.h"

namespace kd::dialogs {

namespace {

MapViewFactory LoadFactory() {
    const QByteArray path =
        (QCoreApplication::applicationDirPath() + u'/' + QLatin1String(kMapViewModuleName)).toLocal8Bit();
    std::string why;
    void* entry = platform::ModuleSymbol(path.constData(), kMapViewFactory, &why);
    if (!entry) platform::ErrorOutput("map window: cannot load %s: %s\n", path.constData(), why.c_str());
    return reinterpret_cast<MapViewFactory>(entry);
}

}  // namespace

std::unique_ptr<MapView> LoadMapView(QWidget* parent, MapView::Setup setup) {
    static const MapViewFactory factory = LoadFactory();  // once, on the user-interface thread
    if (!factory) return nullptr;
    std::unique_ptr<MapView> view(factory(kMapViewInterfaceVersion, parent, std::move(setup)));
    if (!view) platform::ErrorOutput("map window: %s is of another version\n", kMapViewModuleName);
    return view;
}

void PrepareMapWebEngine() {
    static constexpr char kDisableSandbox[] = "QTWEBENGINE_DISABLE_SANDBOX";
    if (!platform::EffectiveUserIsRoot() || qEnvironmentVariableIsSet(kDisableSandbox)) return;
    qputenv(kDisableSandbox, "1");
    platform::ErrorOutput("kdplay runs as root: the map's web engine starts without its sandbox\n");
}

}  // namespace kd::dialogs
