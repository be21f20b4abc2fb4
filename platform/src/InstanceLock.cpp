#include "platform/InstanceLock.h"

#include "PlatformTestHooks.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lock file's name in the runtime folder: one name, never a path.
QString lockFileName(const QString& name) {
    QString file = name;
    file.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QChar(0), QLatin1Char('_'));
    return file + QStringLiteral(".lock");
}

// Closes `fd` unless it is a regular file.
int keepIfRegular(int fd) {
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The lock file `name` in the folder open at `folder`, made when missing:
// relative to the held folder, whatever its path names by now; never through
// a link; close-on-exec, or every program we start would hold the lock on.
// flock needs no write access, so a file we may not write (a read-only home,
// a lock file that lost its write bit) is opened to read. Not blocking: a
// FIFO put in its place would wait for a writer.
int openLockFile(int folder, const QByteArray& name) {
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    int fd = ::openat(folder, name.constData(), O_RDWR | O_CREAT | kFlags, 0600);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::openat(folder, name.constData(), O_RDONLY | kFlags);
    return keepIfRegular(fd);
}

}  // namespace

namespace platform {

QString instanceLockPath(const QString& name) {
    if (name.isEmpty()) return {};
    const QString dir = runtimeDir();
    if (dir.isEmpty()) return {};
    return dir + QLatin1Char('/') + lockFileName(name);
}

InstanceLockResult acquireInstanceLock(const RuntimeFolder& folder, const QString& name, int* handle) {
    *handle = -1;
    if (!folder.isOpen() || name.isEmpty()) return InstanceLockResult::Failed;

    const int fd = openLockFile(folder.descriptor(), QFile::encodeName(lockFileName(name)));
    if (fd < 0) return InstanceLockResult::Failed;
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // Only a lock held elsewhere means another instance; any other
        // failure leaves us without a lock.
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? InstanceLockResult::AlreadyExists : InstanceLockResult::Failed;
    }
    *handle = fd;
    return InstanceLockResult::Acquired;
}

InstanceLockResult acquireInstanceLock(const QString& name, int* handle) {
    return acquireInstanceLock(RuntimeFolder::open(), name, handle);
}

}  // namespace platform
