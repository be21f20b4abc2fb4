#include "AttachmentFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// How far into a cut tail a line start is looked for: a log line is far
// shorter, and a file without line ends (a binary) loses no more than this.
constexpr qint64 kLineStartSearch = 64 * 1024;

}  // namespace

QString AttachmentFile::refusal(platform::FileRefusal refusal) {
    return QString::fromLatin1(platform::fileRefusalText(refusal));
}

QString AttachmentFile::failure(const char* what, int error) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

AttachmentFile::AttachmentFile(int folderFd, const char* name) {
    platform::FileRefusal why = platform::FileRefusal::None;
    struct stat status {};
    const int fd = platform::openRegularFileToRead(folderFd, name, &why, &status);
    if (fd < 0) {
        m_whyNotTaken = why != platform::FileRefusal::None ? refusal(why) : failure("could not be opened", errno);
        return;
    }
    m_fd = fd;
    m_size = static_cast<qint64>(status.st_size);
}

AttachmentFile::~AttachmentFile() {
    if (m_fd >= 0) ::close(m_fd);
}

bool AttachmentFile::isValid() const { return m_fd >= 0; }

const QString& AttachmentFile::whyNotTaken() const { return m_whyNotTaken; }

qint64 AttachmentFile::size() const { return m_size; }

QByteArray AttachmentFile::readTail(qint64 limit) const {
    if (m_fd < 0 || limit <= 0) return QByteArray();
    if (m_size <= limit) return readAt(0, m_size);
    // One byte more in front tells whether the tail already starts a line.
    const qint64 start = m_size - limit;
    QByteArray bytes = readAt(start - 1, limit + 1);
    if (bytes.isEmpty()) return bytes;
    qint64 cut = 1;
    if (bytes.at(0) != '\n') {
        const int lineEnd = bytes.indexOf('\n', 1);
        if (lineEnd > 0 && lineEnd <= kLineStartSearch && lineEnd + 1 < bytes.size()) cut = lineEnd + 1;
    }
    bytes.remove(0, static_cast<int>(cut));
    return bytes;
}

QByteArray AttachmentFile::readAt(qint64 offset, qint64 length) const {
    QByteArray bytes(static_cast<int>(length), Qt::Uninitialized);
    qint64 got = 0;
    while (got < length) {
        const ssize_t n = ::pread(m_fd, bytes.data() + got, static_cast<size_t>(length - got), offset + got);
        if (n < 0 && errno == EINTR) continue;
        // The end of the file (it shrank since it was taken) or an error ends
        // the read with what came so far.
        if (n <= 0) break;
        got += n;
    }
    bytes.truncate(static_cast<int>(got));
    return bytes;
}
