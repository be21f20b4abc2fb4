#pragma once
// Text from the disk or the network (a file name, a path, a server's reply)
// as it may stand in one log line: whoever chose it must not be able to end
// the line and forge the next one, and the line must read back as the text.
#include <QByteArray>
#include <QString>

namespace platform {

// `text` with every control character (C0, DEL, C1) written as \xNN, the
// Unicode line and paragraph separators and the invisible format characters
// (bidirectional overrides, zero-width characters) as \uNNNN, a byte of a name
// that was not valid UTF-8 (see textOfNativeName) as \xNN, and a backslash and
// a double quote as \\ and \"; everything else as it is.
QString logText(const QString& text);
// The same for a name as the file system gives it: UTF-8, where each byte
// that is not valid UTF-8 is written as \xNN, so two names that differ only in
// such bytes log apart.
QString logText(const QByteArray& utf8);
// logText(text) in double quotes, for a line that shows where a value begins
// and ends (an empty one, one with blanks at its ends).
QString quotedLogText(const QString& text);

}  // namespace platform
