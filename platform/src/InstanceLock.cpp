#include "platform/InstanceLock.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The lock file's name in the runtime folder: one name, never a path.
QString lockFileName(const QString& name) {
    QString file = name;
    file.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QChar(0), QLatin1Char('_'));
    return file + QStringLiteral(".lock");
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

    // Relative to the held folder, whatever its path names by now; and
    // close-on-exec, or every program we start would hold the lock on.
    const int fd = ::openat(folder.descriptor(), QFile::encodeName(lockFileName(name)).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) return InstanceLockResult::Failed;
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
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
