#include "platform/LogText.h"

namespace {

// What a log reader could take for the end of a line, or what a terminal
// would act on: C0 and C1 controls, DEL, and the Unicode line and paragraph
// separators.
bool breaksTheLine(QChar c) {
    const ushort code = c.unicode();
    return code < 0x20 || (code >= 0x7f && code <= 0x9f) || code == 0x2028 || code == 0x2029;
}

QString escaped(QChar c) {
    const ushort code = c.unicode();
    if (code <= 0xff) return QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
    return QStringLiteral("\\u%1").arg(code, 4, 16, QLatin1Char('0'));
}

}  // namespace

namespace platform {

QString logText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (breaksTheLine(c))
            shown += escaped(c);
        else
            shown += c;
    }
    return shown;
}

QString logText(const QByteArray& utf8) { return logText(QString::fromUtf8(utf8.constData(), utf8.size())); }

QString quotedLogText(const QString& text) { return QLatin1Char('"') + logText(text) + QLatin1Char('"'); }

}  // namespace platform
