#include "app/main/QtTranslation.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace kd::app {

namespace {

// The one installed, owned by the application.
QPointer<QTranslator> g_installed;

}  // namespace

QString QtTranslation::LocaleName(uint16_t langId) {
    switch (langId) {
    case 2052: return QStringLiteral("zh_CN");
    case 1028: return QStringLiteral("zh_TW");
    case 1046: return QStringLiteral("pt_BR");
    default: break;
    }
    // By the primary language (bits 0 to 9), whatever the sublanguage.
    static const struct {
        uint16_t primary;
        const char* name;
    } kByPrimary[] = {{0x01, "ar"}, {0x05, "cs"}, {0x07, "de"}, {0x0A, "es"}, {0x0C, "fr"},
                      {0x11, "ja"}, {0x12, "ko"}, {0x16, "pt"}, {0x19, "ru"}, {0x1F, "tr"}};
    for (const auto& [primary, name] : kByPrimary)
        if ((langId & 0x3FF) == primary) return QString::fromLatin1(name);
    return {};
}

bool QtTranslation::Use(uint16_t langId, const QString& directory) {
    // The windows keep the left-to-right places of their templates: Qt would turn the whole
    // application right to left with a right-to-left language's words (its Arabic ones).
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    if (g_installed) {
        QCoreApplication::removeTranslator(g_installed);
        delete g_installed;
    }
    const QString name = LocaleName(langId);
    if (name.isEmpty() || !QCoreApplication::instance()) return false;
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = directory.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : directory;
    if (!translator->load(QStringLiteral("qtbase_") + name, folder) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    g_installed = translator;
    return true;
}

}  // namespace kd::app
