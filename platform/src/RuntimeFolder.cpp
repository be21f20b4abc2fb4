#include "platform/RuntimeFolder.h"

#include <QFile>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder, never through a link, and not inherited by programs we start.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

platform::RuntimeFolderHook& openedHook() {
    static platform::RuntimeFolderHook hook = nullptr;
    return hook;
}

bool othersMayWrite(const struct stat& info) { return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// No other user can rename, remove or replace what is ours in this folder:
// it is ours or root's, and either only its owner may write to it or it is
// sticky.
bool isSteady(const struct stat& info) {
    return S_ISDIR(info.st_mode) && (info.st_uid == ::geteuid() || info.st_uid == 0) &&
           (!othersMayWrite(info) || (info.st_mode & S_ISVTX) != 0);
}

// Ours, and no one else may add, rename or remove anything in it.
bool isPrivate(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && !othersMayWrite(info);
}

// Opens the folder `name` in the folder open at `parent`; when it is missing
// and `make` says so, makes it first with mode 0700. -1 when there is no
// folder of that name (a link is none).
int openFolderAt(int parent, const char* name, bool make) {
    int fd = ::openat(parent, name, kFolderFlags);
    if (fd < 0 && errno == ENOENT && make && (::mkdirat(parent, name, 0700) == 0 || errno == EEXIST))
        fd = ::openat(parent, name, kFolderFlags);
    return fd;
}

// Opens the folder `path` (absolute) one step at a time from "/", each
// folder relative to the one before, as long as every folder on the way is
// steady. With `make`, a missing folder is made, but only in a folder that
// no one but its owner may write to: in any other, another user could take
// the name first (and give it up again later). -1 when the path cannot be
// followed so.
int openSteadyPath(const QString& path, bool make) {
    const QByteArray native = QFile::encodeName(path);
    if (!native.startsWith('/')) return -1;
    int fd = ::open("/", kFolderFlags);
    for (const QByteArray& step : native.split('/')) {
        if (fd < 0) return -1;
        if (step.isEmpty() || step == ".") continue;
        struct stat info {};
        int next = -1;
        if (step != ".." && ::fstat(fd, &info) == 0 && isSteady(info))
            next = openFolderAt(fd, step.constData(), make && !othersMayWrite(info));
        ::close(fd);
        fd = next;
    }
    return fd;
}

struct Opened {
    int fd = -1;
    QString path;
};

// `fd` (open at `path`) when it is a private folder of ours; closed otherwise.
Opened keepIfPrivate(int fd, const QString& path) {
    if (fd >= 0 && isPrivate(fd)) return {fd, path};
    if (fd >= 0) ::close(fd);
    return {};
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
Opened openTmpFolder() {
    const int tmp = openSteadyPath(QStringLiteral("/tmp"), false);
    if (tmp < 0) return {};
    const QString name = QStringLiteral("corvane-%1").arg(::getuid());
    const int fd = openFolderAt(tmp, QFile::encodeName(name).constData(), true);
    ::close(tmp);
    return keepIfPrivate(fd, QStringLiteral("/tmp/") + name);
}

Opened chooseFolder() {
    // The desktop session's folder for per-user runtime files. It is the
    // session's to make, not ours: a missing one is passed over.
    const QString session = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (session.startsWith(QLatin1Char('/'))) {
        const Opened opened = keepIfPrivate(openSteadyPath(session, false), session);
        if (opened.fd >= 0) return opened;
    }
    // Otherwise a folder in the user's own home, which no one else can take.
    const QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (stateHome.startsWith(QLatin1Char('/'))) {
        const QString dir = stateHome + QStringLiteral("/corvane");
        const Opened opened = keepIfPrivate(openSteadyPath(dir, true), dir);
        if (opened.fd >= 0) return opened;
    }
    const QString home = homeFolder();
    if (!home.isEmpty()) {
        const QString dir = home + QStringLiteral("/.local/state/corvane");
        const Opened opened = keepIfPrivate(openSteadyPath(dir, true), dir);
        if (opened.fd >= 0) return opened;
    }
    // Without a usable home, the shared /tmp is all there is.
    return openTmpFolder();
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
    Opened opened = chooseFolder();
    if (opened.fd < 0) return {};
    if (const RuntimeFolderHook hook = openedHook()) hook(opened.path);
    return RuntimeFolder(opened.fd, std::move(opened.path));
}

bool RuntimeFolder::remove(const QString& name) const {
    return m_fd >= 0 && ::unlinkat(m_fd, QFile::encodeName(name).constData(), 0) == 0;
}

bool RuntimeFolder::holdsOwnSocket(const QString& name) const {
    if (m_fd < 0) return false;
    // The folder the path leads to now, as a client that connects by it
    // finds it, must be the held one ...
    struct stat held {};
    struct stat atPath {};
    if (::fstat(m_fd, &held) != 0 || ::stat(QFile::encodeName(m_path).constData(), &atPath) != 0) return false;
    if (held.st_dev != atPath.st_dev || held.st_ino != atPath.st_ino) return false;
    // ... and hold our socket under that name.
    struct stat socket {};
    return ::fstatat(m_fd, QFile::encodeName(name).constData(), &socket, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISSOCK(socket.st_mode) && socket.st_uid == ::geteuid();
}

QString runtimeDir() { return RuntimeFolder::open().path(); }

void setRuntimeFolderOpenedHook(RuntimeFolderHook hook) { openedHook() = hook; }

}  // namespace platform
