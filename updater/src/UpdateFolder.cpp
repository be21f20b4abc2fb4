#include "updater/UpdateFolder.h"

#include <QHash>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ShownText.h"

namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

// The held folders by path, for the process's whole life: a download task
// names its files through the descriptor, and a task may be started again
// at any time.
QHash<QString, int>& heldFolders() {
    static QHash<QString, int> folders;
    return folders;
}

// Opens the folder at `name`, making it first when it is missing; a link is
// never followed. -1 with errno when that fails.
int openFolder(const QByteArray& name) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int descriptor = ::open(name.constData(), flags);
    if (descriptor >= 0 || errno != ENOENT) return descriptor;
    // The mode leaves no write for others whatever the umask.
    if (::mkdir(name.constData(), 0755) != 0 && errno != EEXIST) return -1;
    return ::open(name.constData(), flags);
}

UpdateFolder::Refusal check(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return UpdateFolder::Refusal::CannotOpen;
    if (!S_ISDIR(status.st_mode)) return UpdateFolder::Refusal::NotAFolder;
    if (status.st_uid != ::geteuid()) return UpdateFolder::Refusal::OtherUsersFolder;
    if ((status.st_mode & kOthersWrite) != 0 && ::fchmod(descriptor, status.st_mode & 07777 & ~kOthersWrite) != 0)
        return UpdateFolder::Refusal::WritableByOthers;
    return UpdateFolder::Refusal::None;
}

}  // namespace

UpdateFolder UpdateFolder::open(const QString& path) {
    auto held = heldFolders().constFind(path);
    if (held != heldFolders().constEnd()) {
        const Refusal refusal = check(*held);
        return UpdateFolder(path, refusal == Refusal::None ? *held : -1, refusal);
    }
    const int descriptor = openFolder(platform::nativeNameOfText(path));
    if (descriptor < 0)
        return UpdateFolder(path, -1, errno == ENOTDIR || errno == ELOOP ? Refusal::NotAFolder : Refusal::CannotOpen);
    const Refusal refusal = check(descriptor);
    if (refusal != Refusal::None) {
        ::close(descriptor);
        return UpdateFolder(path, -1, refusal);
    }
    heldFolders().insert(path, descriptor);
    return UpdateFolder(path, descriptor, refusal);
}

QString UpdateFolder::heldPath() const {
    return m_descriptor < 0 ? QString() : QStringLiteral("/proc/self/fd/%1").arg(m_descriptor);
}

QString UpdateFolder::refusalText() const {
    switch (m_refusal) {
    case Refusal::None: return QString();
    case Refusal::CannotOpen: return QStringLiteral("it cannot be made or opened");
    case Refusal::NotAFolder: return QStringLiteral("it is no folder (a link or a file)");
    case Refusal::OtherUsersFolder: return QStringLiteral("it belongs to another user");
    case Refusal::WritableByOthers: return QStringLiteral("others may write to it and that cannot be changed");
    }
    return QString();
}
