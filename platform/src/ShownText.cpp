/*
 * Converts names between raw bytes, wide strings and QString without losing any byte, and renders
 * text for display. textOfNativeName decodes valid UTF-8 and keeps every other byte as the lone
 * surrogate U+DC00 plus that byte. nativeNameOfText turns those surrogates back into the bytes, so
 * a name survives the round trip. shownText then makes those bytes and any hidden characters
 * visible as escapes.
 */
#include "platform/ShownText.h"

#include "TextEscapes.h"

namespace {

// A byte below 0x80 always decodes on its own, so only bytes 0x80 to 0xFF get escaped. That gives
// U+DC80..U+DCFF, which valid UTF-8 never yields because it encodes no surrogates.
constexpr ushort kByteEscape = 0xdc00;

// Length of the valid UTF-8 sequence at `at`, or 0 when the byte there does
// not begin one (overlong forms, surrogates and values past U+10FFFF are not
// valid).
int validSequenceLength(const QByteArray& bytes, int at) {
    const auto byte = [&](int i) { return static_cast<unsigned char>(bytes.at(i)); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is invalid. Its lead byte is escaped, and the
    // bytes after it, being no leads, are escaped one by one.
    if (at + length > bytes.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (int i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
    }
    return length;
}

// The code point of the valid sequence of `length` bytes at `at`. Decoded here
// rather than by QString::fromUtf8, which drops a byte-order mark.
uint codePointAt(const QByteArray& bytes, int at, int length) {
    const auto byte = [&](int i) { return static_cast<uint>(static_cast<unsigned char>(bytes.at(at + i))); };
    if (length == 1) return byte(0);
    // The lead keeps its low 7 - length bits: E2 82 AC gives 0xE2 & 0x0F = 2, then 0x82, then
    // 0x20AC.
    uint code = byte(0) & (0x7fu >> length);
    for (int i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3fu);
    return code;
}

void appendCodePoint(uint code, QString& text) {
    if (QChar::requiresSurrogates(code)) {
        text += QChar(QChar::highSurrogate(code));
        text += QChar(QChar::lowSurrogate(code));
    } else {
        text += QChar(static_cast<ushort>(code));
    }
}

}  // namespace

namespace platform {

QString textOfNativeName(const QByteArray& name) {
    QString text;
    text.reserve(name.size());
    int at = 0;
    while (at < name.size()) {
        const int length = validSequenceLength(name, at);
        if (length == 0) {
            // For example, the bytes 61 FF 62 give 'a', U+DCFF, 'b'.
            text += QChar(static_cast<ushort>(kByteEscape + static_cast<unsigned char>(name.at(at))));
            ++at;
        } else {
            appendCodePoint(codePointAt(name, at, length), text);
            at += length;
        }
    }
    return text;
}

QByteArray nativeNameOfText(const QString& text) {
    QByteArray name;
    name.reserve(text.size());
    int from = 0;
    for (int i = 0; i < text.size(); ++i) {
        const ushort code = text.at(i).unicode();
        // The low half of a real pair is a character, not an escape. Decoding never makes a lone
        // high surrogate, so no escape follows one.
        const bool lowSurrogateOfPair = i > 0 && text.at(i - 1).isHighSurrogate();
        if (code >= 0xdc80 && code <= 0xdcff && !lowSurrogateOfPair) {
            name += text.mid(from, i - from).toUtf8();
            name += static_cast<char>(code - kByteEscape);
            from = i + 1;
        }
    }
    name += text.mid(from).toUtf8();
    return name;
}

QString textOfWide(const std::wstring& text) {
    QString result;
    result.reserve(static_cast<int>(text.size()));
    for (const wchar_t c : text) {
        const auto code = static_cast<uint>(c);
        // Values past U+10FFFF become U+FFFD; lower ones, surrogates included, go through
        // unchanged.
        appendCodePoint(code > 0x10ffff ? uint(QChar::ReplacementCharacter) : code, result);
    }
    return result;
}

std::wstring wideOfText(const QString& text) {
    std::wstring wide;
    wide.reserve(static_cast<std::size_t>(text.size()));
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            wide += static_cast<wchar_t>(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            wide += static_cast<wchar_t>(c.unicode());
        }
    }
    return wide;
}

QString shownText(const QString& text) {
    QString shown;
    detail::appendEscaped(text, false, shown);
    return shown;
}

}  // namespace platform
