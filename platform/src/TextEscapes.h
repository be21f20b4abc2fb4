#pragma once
// The one rule for characters that must not stand raw in a log line or in a
// name shown on screen, shared by logText and shownText.
#include <QString>

namespace platform::detail {

// A code point a reader could not see, or that would end the line or steer a
// terminal or the text's direction: controls (C0, DEL, C1), format characters
// (the bidirectional marks and overrides, zero-width characters, the byte-order
// mark, tag characters) and the line and paragraph separators.
bool isHidden(uint codePoint);

// Appends `text` to `shown` with every hidden code point written as \xNN,
// \uNNNN or \UNNNNNNNN, every byte that a name held and that was not valid
// UTF-8 (a lone U+DC80..U+DCFF) as \xNN, and any other lone surrogate as
// \uNNNN. With `escapeQuoting`, a backslash and a double quote are escaped as
// well, so that the line can be read back unambiguously.
void appendEscaped(const QString& text, bool escapeQuoting, QString& shown);

}  // namespace platform::detail
