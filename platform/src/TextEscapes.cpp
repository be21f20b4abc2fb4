#include "TextEscapes.h"

namespace {

constexpr uint kFirstByteEscape = 0xdc80;
constexpr uint kLastByteEscape = 0xdcff;

QString hex(uint value, int width) { return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')); }

QString escapedCodePoint(uint code) {
    if (code <= 0xff) return QStringLiteral("\\x") + hex(code, 2);
    if (code <= 0xffff) return QStringLiteral("\\u") + hex(code, 4);
    return QStringLiteral("\\U") + hex(code, 8);
}

}  // namespace

namespace platform::detail {

bool isHidden(uint codePoint) {
    switch (QChar::category(codePoint)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
    }
}

void appendEscaped(const QString& text, bool escapeQuoting, QString& shown) {
    shown.reserve(shown.size() + text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        uint code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
            if (isHidden(code)) {
                shown += escapedCodePoint(code);
            } else {
                shown += c;
                shown += text.at(i + 1);
            }
            ++i;
        } else if (code >= kFirstByteEscape && code <= kLastByteEscape) {
            // This is checked before isHidden, so a byte escape shows as the byte the name held:
            // U+DCFF gives \xff.
            shown += QStringLiteral("\\x") + hex(code - 0xdc00, 2);
        } else if (c.isSurrogate() || isHidden(code)) {
            shown += escapedCodePoint(code);
        } else if (escapeQuoting && (c == QLatin1Char('\\') || c == QLatin1Char('"'))) {
            shown += QLatin1Char('\\');
            shown += c;
        } else {
            shown += c;
        }
    }
}

}  // namespace platform::detail
