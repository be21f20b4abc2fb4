#pragma once
// Files for the attachment tests: a file written whole, a sparse log of any
// size whose tail is data, and log lines to fill them.
#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include "platform/ShownText.h"

namespace mailtest {

// `path` as text whose bytes that are not valid UTF-8 stand as U+DC00 + byte
// (platform/ShownText.h), so that a test can name any file.
inline bool writeFile(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(platform::nativeNameOfText(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

// A file of `size` bytes whose last `tail.size()` bytes are `tail` and whose
// front is a hole (a sparse file: a log of hundreds of MB costs no disk).
inline bool writeSparse(const QString& path, qint64 size, const QByteArray& tail) {
    const int fd = ::open(platform::nativeNameOfText(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, size) == 0 &&
                    ::pwrite(fd, tail.constData(), static_cast<size_t>(tail.size()), size - tail.size()) == tail.size();
    ::close(fd);
    return ok;
}

// Numbered log lines, `bytes` in all, ending with a line end.
inline QByteArray logLines(qint64 bytes, char tag) {
    QByteArray lines;
    lines.reserve(static_cast<int>(bytes) + 64);
    for (int n = 0; lines.size() < bytes; ++n) lines += QByteArray("line ") + tag + ' ' + QByteArray::number(n) + '\n';
    return lines.right(static_cast<int>(bytes));
}

}  // namespace mailtest
