#include "dialogs/map/MapView.h"

#include <string>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QtGlobal>

#include "platform/files/DebugLog.h"
#include "platform/libraries/LazyLibrary.h"
#include "platform/system/EffectiveUser.h"

// Qt's own (QtGui), as the web engine itself sets it: the OpenGL context that Qt's contexts share.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace kd::dialogs {

namespace {

// The web engine needs Qt's shared OpenGL context before it starts, also where it draws without
// OpenGL (without one it ends the process). Qt makes that context with the application object
// when asked to beforehand (Qt::AA_ShareOpenGLContexts), which costs every start an OpenGL
// context, map or not; it is made here instead, when the map first needs the engine.
void ShareOpenGLContext() {
    if (QOpenGLContext::globalShareContext()) return;  // made with the application object
    static QOpenGLContext* context = nullptr;
    context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    // Without OpenGL (no GLX) it stays invalid: the engine then composes without it.
    if (!context->create()) platform::DebugOutput("map window: no OpenGL context to share\n");
    qt_gl_set_global_share_context(context);
    qAddPostRoutine([] {  // before the application object goes, after the engine's own clean-up
        qt_gl_set_global_share_context(nullptr);
        delete context;
    });
}

MapViewFactory LoadFactory() {
    ShareOpenGLContext();  // before the module brings the engine in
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
    static constexpr char kFlags[] = "QTWEBENGINE_CHROMIUM_FLAGS";
    static constexpr char kQuiet[] = "--disable-logging --log-level=3";
    if (!qEnvironmentVariableIsSet("KDPLAY_DEBUG")) {
        QByteArray flags = qgetenv(kFlags);
        if (!flags.contains(kQuiet)) {
            if (!flags.isEmpty()) flags += ' ';
            qputenv(kFlags, flags + kQuiet);
        }
    }
    static constexpr char kDisableSandbox[] = "QTWEBENGINE_DISABLE_SANDBOX";
    if (!platform::EffectiveUserIsRoot() || qEnvironmentVariableIsSet(kDisableSandbox)) return;
    qputenv(kDisableSandbox, "1");
    platform::ErrorOutput("kdplay runs as root: the map's web engine starts without its sandbox\n");
}

}  // namespace kd::dialogs
