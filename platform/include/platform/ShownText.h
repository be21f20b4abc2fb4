#pragma once
// Names from the disk, a server or a user as a widget shows them: every
// character is visible, so two names that look alike on screen are alike.
//
// Names on this system are bytes and need not be valid UTF-8. Such a name
// travels as a QString in which each byte that is not part of valid UTF-8
// stands as the lone UTF-16 unit U+DC00 + byte (U+DC80..U+DCFF), which no
// valid text holds; the engine's wide strings carry the same code points.
#include <QByteArray>
#include <QString>

#include <string>

namespace platform {

// A file name's bytes as text, each invalid byte kept as U+DC00 + byte.
QString textOfNativeName(const QByteArray& name);

// The bytes of such a text again: UTF-8, with U+DC80..U+DCFF back as bytes.
QByteArray nativeNameOfText(const QString& text);

// A wide string of the engine's interface as text; its U+DC80..U+DCFF code
// points stay as they are (QString::fromStdWString would drop them).
QString textOfWide(const std::wstring& text);

// A text as a wide string of the engine's interface, the other way: a lone
// U+DC80..U+DCFF stays the code point it is (QString::toStdWString would make
// it U+FFFD), so that the engine finds the same bytes again.
std::wstring wideOfText(const QString& text);

// `text` for a label, a list or a tooltip: controls, invisible format
// characters (the bidirectional overrides such as U+202E, zero-width
// characters) and the line separators written as \xNN, \uNNNN or \UNNNNNNNN,
// and each byte that was not valid UTF-8 as \xNN, so that it is seen and two
// names that differ in it are shown apart. Show the result as plain text.
QString shownText(const QString& text);

}  // namespace platform
