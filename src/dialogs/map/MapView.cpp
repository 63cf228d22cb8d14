#include "dialogs/map/MapView.h"

#include <dlfcn.h>

#include <QCoreApplication>

#include "platform/files/DebugLog.h"

namespace kd::dialogs {

namespace {

MapViewFactory LoadFactory() {
    const QByteArray path = (QCoreApplication::applicationDirPath() + u'/' + QLatin1String(kMapViewModuleName)).toLocal8Bit();
    void* module = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);  // never closed
    void* entry = module ? dlsym(module, kMapViewFactory) : nullptr;
    if (!entry) {
        const char* why = dlerror();
        platform::ErrorOutput("map window: cannot load %s: %s\n", path.constData(), why ? why : "no entry point");
    }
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

}  // namespace kd::dialogs
