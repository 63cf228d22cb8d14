#include "app/main/QtMessages.h"

#include <algorithm>

#include <QByteArray>
#include <QtGlobal>

#include "platform/files/DebugLog.h"

namespace kd::app {

namespace {

void Route(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QByteArray text = message.toUtf8();
    if (context.category && qstrcmp(context.category, "default") != 0)
        text.prepend(QByteArray(context.category) + ": ");
    text.append('\n');
    // In pieces: the debug output takes a bounded text, and the web engine's report is long.
    constexpr int kPiece = 400;
    for (qsizetype at = 0; at < text.size(); at += kPiece) {
        const int length = int(std::min<qsizetype>(kPiece, text.size() - at));
        if (type == QtFatalMsg) platform::ErrorOutput("%.*s", length, text.constData() + at);
        else platform::DebugOutput("%.*s", length, text.constData() + at);
    }
}

}  // namespace

void RouteQtMessages() { qInstallMessageHandler(Route); }

}  // namespace kd::app
