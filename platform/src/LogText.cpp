/*
 * Makes log-ready text: both overloads go through detail::appendEscaped, bytes first decoded by
 * textOfNativeName, and quotedLogText wraps the escaped result in double quotes.
 */
#include "platform/LogText.h"

#include "TextEscapes.h"
#include "platform/ShownText.h"

namespace platform {

QString logText(const QString& text) {
    QString shown;
    detail::appendEscaped(text, true, shown);
    return shown;
}

QString logText(const QByteArray& utf8) { return logText(textOfNativeName(utf8)); }

QString quotedLogText(const QString& text) { return QLatin1Char('"') + logText(text) + QLatin1Char('"'); }

}  // namespace platform
