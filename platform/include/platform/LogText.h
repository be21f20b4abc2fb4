#pragma once
// Text from the disk or the network (a file name, a path, a server's reply)
// as it may stand in one log line: whoever chose it must not be able to end
// the line and forge the next one.
#include <QByteArray>
#include <QString>

namespace platform {

// `text` with every control character (C0, DEL, C1) written as \xNN and the
// Unicode line and paragraph separators as \uNNNN; everything else as it is.
QString logText(const QString& text);
// The same for bytes read as UTF-8 (a name as the file system gives it).
QString logText(const QByteArray& utf8);
// logText(text) in double quotes, for a line that shows where a value begins
// and ends (an empty one, one with blanks at its ends).
QString quotedLogText(const QString& text);

}  // namespace platform
