#include "updater/CheckedInstaller.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DetachedProcess.h"
#include "platform/RegularFile.h"
#include "platform/ShownText.h"

CheckedInstaller::CheckedInstaller(const QString& path) : m_path(path) {
    platform::FileRefusal refusal = platform::FileRefusal::None;
    m_descriptor = platform::openRegularFileToRead(platform::nativeNameOfText(path).constData(), &refusal);
}

CheckedInstaller::~CheckedInstaller() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

QString CheckedInstaller::digest() const {
    struct stat status {};
    if (m_descriptor < 0 || ::fstat(m_descriptor, &status) != 0) return QString();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    off_t offset = 0;
    char buffer[64 * 1024];
    while (offset < status.st_size) {
        const ssize_t n = ::pread(m_descriptor, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        // A read that fails or ends early leaves the digest incomplete: such
        // a digest must never match.
        if (n <= 0) return QString();
        hash.addData(buffer, int(n));
        offset += n;
    }
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

void CheckedInstaller::remove() const { ::unlink(platform::nativeNameOfText(m_path).constData()); }

bool CheckedInstaller::start(const QStringList& arguments) const {
    struct stat status {};
    if (m_descriptor < 0 || ::fstat(m_descriptor, &status) != 0) return false;
    // The download is written without the execute bit.
    if (::fchmod(m_descriptor, (status.st_mode & 07777) | S_IXUSR) != 0) return false;
    // The program is the held file itself: the descriptor is left open
    // across the start (a script's interpreter reads it there) and closed
    // here again by the destructor.
    const int flags = ::fcntl(m_descriptor, F_GETFD);
    if (flags < 0 || ::fcntl(m_descriptor, F_SETFD, flags & ~FD_CLOEXEC) != 0) return false;
    const bool started = platform::startDetached(QStringLiteral("/proc/self/fd/%1").arg(m_descriptor), arguments);
    ::fcntl(m_descriptor, F_SETFD, flags);
    return started;
}
