#include "platform/RuntimeFolder.h"

#include "FolderSocket.h"
#include "PlatformLogging.h"
#include "PlatformTestHooks.h"
#include "SteadyPath.h"
#include "platform/LogText.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

platform::RuntimeFolderHook& openedHook() {
    static platform::RuntimeFolderHook hook = nullptr;
    return hook;
}

// Ours, and no one else may add, rename or remove anything in it.
bool isPrivate(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           platform::onlyOwnerMayWrite(fd, info);
}

// `folder` when it is a private folder of ours; closed otherwise, and its
// refusal says so.
platform::SteadyFolder keepIfPrivate(platform::SteadyFolder folder) {
    if (folder.fd >= 0 && !isPrivate(folder.fd)) {
        ::close(folder.fd);
        folder.fd = -1;
        folder.refusal =
            platform::logText(folder.path) + QStringLiteral(": not a folder of ours that only we may write to");
    }
    return folder;
}

// The candidate `path` for the runtime folder: opened when it can be used,
// else why not added to `refusals`.
platform::SteadyFolder tryCandidate(const QString& path, bool make, QStringList* refusals) {
    platform::SteadyFolder folder = keepIfPrivate(platform::openSteadyPath(path, make));
    if (folder.fd < 0)
        refusals->append(platform::logText(path) + QStringLiteral(" (") + folder.refusal + QLatin1Char(')'));
    return folder;
}

// The user's home folder: $HOME when it is an absolute path, else the one the
// user database names. Empty when there is none.
QString homeFolder() {
    QString home = qEnvironmentVariable("HOME");
    if (!home.startsWith(QLatin1Char('/'))) {
        const passwd* user = ::getpwuid(::getuid());
        home = user && user->pw_dir ? QFile::decodeName(user->pw_dir) : QString();
    }
    return home.startsWith(QLatin1Char('/')) ? home : QString();
}

// Our folder in /tmp, made unless something of that name is there: anyone
// may take the name first.
platform::SteadyFolder openTmpFolder(QStringList* refusals) {
    const QString name = QStringLiteral("corvane-%1").arg(::getuid());
    platform::SteadyFolder folder = platform::openSteadyPath(QStringLiteral("/tmp"), false);
    if (folder.fd >= 0) {
        const int tmp = folder.fd;
        folder.fd = platform::openFolderAt(tmp, QFile::encodeName(name).constData(), true);
        ::close(tmp);
        folder.path += (folder.path.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + name;
        if (folder.fd < 0) folder.refusal = platform::logText(folder.path) + QStringLiteral(": not a folder of ours");
    }
    folder = keepIfPrivate(std::move(folder));
    if (folder.fd < 0)
        refusals->append(QStringLiteral("/tmp/") + name + QStringLiteral(" (") + folder.refusal + QLatin1Char(')'));
    return folder;
}

platform::SteadyFolder chooseFolder(QStringList* refusals) {
    // The desktop session's folder for per-user runtime files. It is the
    // session's to make, not ours: a missing one is passed over.
    const QString session = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (session.startsWith(QLatin1Char('/'))) {
        platform::SteadyFolder folder = tryCandidate(session, false, refusals);
        if (folder.fd >= 0) return folder;
    }
    // Otherwise a folder in the user's own home, which no one else can take.
    const QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (stateHome.startsWith(QLatin1Char('/'))) {
        platform::SteadyFolder folder = tryCandidate(stateHome + QStringLiteral("/corvane"), true, refusals);
        if (folder.fd >= 0) return folder;
    }
    const QString home = homeFolder();
    if (!home.isEmpty()) {
        platform::SteadyFolder folder = tryCandidate(home + QStringLiteral("/.local/state/corvane"), true, refusals);
        if (folder.fd >= 0) return folder;
    }
    // Without a usable home, the shared /tmp is all there is.
    return openTmpFolder(refusals);
}

}  // namespace

namespace platform {

RuntimeFolder::RuntimeFolder(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}

RuntimeFolder::RuntimeFolder(RuntimeFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_path(std::move(other.m_path)) {}

RuntimeFolder& RuntimeFolder::operator=(RuntimeFolder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

RuntimeFolder::~RuntimeFolder() {
    if (m_fd >= 0) ::close(m_fd);
}

RuntimeFolder RuntimeFolder::open() {
    QStringList refusals;
    SteadyFolder chosen = chooseFolder(&refusals);
    if (chosen.fd < 0) {
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("running without the single-instance lock: no runtime folder can be used: ") +
                   refusals.join(QStringLiteral("; "));
        return {};
    }
    if (const RuntimeFolderHook hook = openedHook()) hook(chosen.path);
    return RuntimeFolder(chosen.fd, std::move(chosen.path));
}

bool RuntimeFolder::remove(const QString& name) const {
    return m_fd >= 0 && ::unlinkat(m_fd, QFile::encodeName(name).constData(), 0) == 0;
}

bool RuntimeFolder::holdsOwnSocket(const QString& name) const {
    if (m_fd < 0) return false;
    // The folder the path leads to now, where a later start, which chooses
    // its folder by that path, looks for the socket, must be the held one ...
    struct stat held {};
    struct stat atPath {};
    if (::fstat(m_fd, &held) != 0 || ::stat(QFile::encodeName(m_path).constData(), &atPath) != 0) return false;
    if (held.st_dev != atPath.st_dev || held.st_ino != atPath.st_ino) return false;
    // ... and hold our socket under that name, one that no one else may
    // connect to (connecting takes write permission).
    struct stat socket {};
    return ::fstatat(m_fd, QFile::encodeName(name).constData(), &socket, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISSOCK(socket.st_mode) && socket.st_uid == ::geteuid() && (socket.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int RuntimeFolder::listenSocket(const QString& name) const {
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    return listenInFolder(m_fd, QFile::encodeName(name));
}

int RuntimeFolder::connectSocket(const QString& name) const {
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    return connectInFolder(m_fd, QFile::encodeName(name));
}

QString runtimeDir() { return RuntimeFolder::open().path(); }

void setRuntimeFolderOpenedHook(RuntimeFolderHook hook) { openedHook() = hook; }

}  // namespace platform
