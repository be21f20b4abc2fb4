#include "SteadyPath.h"

#include "AccessList.h"
#include "PrivateGroup.h"
#include "platform/LogText.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <linux/posix_acl.h>
#include <unistd.h>

namespace {

// A folder, never through a link, and not inherited by programs we start.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// As many links as the kernel follows on one path.
constexpr int kMaxLinks = 40;

bool isOursOrRoots(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// No other user can rename, remove or replace what is ours in the folder
// open at `fd`.
bool isSteady(int fd, const struct stat& info) {
    return S_ISDIR(info.st_mode) && isOursOrRoots(info.st_uid) &&
           ((info.st_mode & S_ISVTX) != 0 || platform::onlyOwnerMayWrite(fd, info));
}

// A group that may write leaves the folder to its owner alone only when it
// is the user's own private group.
bool isOwnersGroup(gid_t group) { return platform::isOwnPrivateGroup(group, ::geteuid()); }

// No entry of the ACL lets anyone but the owner write: a named user other
// than the user, or a group other than his private group, that may write
// (the mask, which the caller found to allow writing, lets it).
bool aclLetsOnlyOwnerWrite(const std::vector<platform::AccessEntry>& entries, gid_t owningGroup) {
    for (const platform::AccessEntry& entry : entries) {
        if ((entry.permissions & ACL_WRITE) == 0) continue;
        if (entry.tag == ACL_USER && entry.id != ::geteuid()) return false;
        if (entry.tag == ACL_GROUP_OBJ && !isOwnersGroup(owningGroup)) return false;
        if (entry.tag == ACL_GROUP && !isOwnersGroup(static_cast<gid_t>(entry.id))) return false;
    }
    return true;
}

std::deque<QByteArray> stepsOf(const QByteArray& path) {
    std::deque<QByteArray> steps;
    for (const QByteArray& step : path.split('/'))
        if (!step.isEmpty() && step != ".") steps.push_back(step);
    return steps;
}

// What a failed openFolderAt() means, in a few words.
QString whyNotOpened(int error) {
    if (error == ELOOP || error == ENOTDIR) return QStringLiteral("not a folder");
    return QString::fromLocal8Bit(std::strerror(error));
}

// The target of the link open (O_PATH) at `link`; empty when it cannot be read.
QByteArray readLink(int link) {
    char target[PATH_MAX];
    const ssize_t size = ::readlinkat(link, "", target, sizeof target);
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target) return {};
    return QByteArray(target, static_cast<int>(size));
}

// One walk of openSteadyPath(): the folder reached so far, the way down to it
// (real folders only) and the steps still to take.
class Walk {
public:
    explicit Walk(bool make) : m_make(make) {}
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() {
        if (m_fd >= 0) ::close(m_fd);
    }

    platform::SteadyFolder follow(const QByteArray& path) {
        m_pending = stepsOf(path);
        bool going = restartAtRoot();
        while (going && !m_pending.empty()) {
            const QByteArray name = m_pending.front();
            m_pending.pop_front();
            going = take(name);
        }
        if (!going) return {-1, QString(), m_refusal};
        return {std::exchange(m_fd, -1), here(), QString()};
    }

private:
    // The way walked so far, as a path.
    QString here() const {
        QByteArray path;
        for (const QByteArray& step : m_walked) path += '/' + step;
        return QFile::decodeName(path.isEmpty() ? QByteArray("/") : path);
    }
    QString here(const QByteArray& name) const {
        const QString folder = here();
        return folder + (folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + QFile::decodeName(name);
    }
    bool refuse(const QString& where, const QString& why) {
        m_refusal = platform::logText(where) + QStringLiteral(": ") + why;
        return false;
    }

    bool restartAtRoot() {
        if (m_fd >= 0) ::close(m_fd);
        m_walked.clear();
        m_fd = ::open("/", kFolderFlags);
        return m_fd >= 0 || refuse(QStringLiteral("/"), whyNotOpened(errno));
    }

    // One step down from the folder reached so far, which must be steady.
    bool take(const QByteArray& name) {
        struct stat info {};
        if (::fstat(m_fd, &info) != 0 || !isSteady(m_fd, info))
            return refuse(here(), QStringLiteral("another user may change what it holds"));
        if (name == "..") return goUp();
        const bool make = m_make && platform::onlyOwnerMayWrite(m_fd, info);
        const int next = platform::openFolderAt(m_fd, name.constData(), make);
        if (next >= 0) {
            ::close(m_fd);
            m_fd = next;
            m_walked.push_back(name);
            return true;
        }
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR) return followLink(name);
        if (error == ENOENT && m_make && !make)
            return refuse(here(name), QStringLiteral("missing, and not made where another user may write"));
        return refuse(here(name), whyNotOpened(error));
    }

    // Back to "/" and down the way walked so far, one folder short of it.
    bool goUp() {
        if (!m_walked.empty()) m_walked.pop_back();
        m_pending.insert(m_pending.begin(), m_walked.begin(), m_walked.end());
        return restartAtRoot();
    }

    // The entry `name` of the folder reached is no folder: when it is a
    // steady link, its target's steps go first.
    bool followLink(const QByteArray& name) {
        const int link = ::openat(m_fd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        const bool isLink = link >= 0 && ::fstat(link, &info) == 0 && S_ISLNK(info.st_mode);
        const bool steady = isLink && isOursOrRoots(info.st_uid);
        const QByteArray target = steady ? readLink(link) : QByteArray();
        if (link >= 0) ::close(link);
        if (!isLink) return refuse(here(name), QStringLiteral("not a folder"));
        if (!steady) return refuse(here(name), QStringLiteral("a link another user may change"));
        if (target.isEmpty()) return refuse(here(name), QStringLiteral("a link that cannot be read"));
        if (++m_links > kMaxLinks) return refuse(here(name), QStringLiteral("too many links"));
        const std::deque<QByteArray> steps = stepsOf(target);
        m_pending.insert(m_pending.begin(), steps.begin(), steps.end());
        return !target.startsWith('/') || restartAtRoot();
    }

    const bool m_make;
    int m_fd = -1;
    std::vector<QByteArray> m_walked;
    std::deque<QByteArray> m_pending;
    int m_links = 0;
    QString m_refusal;
};

}  // namespace

namespace platform {

bool onlyOwnerMayWrite(int fd, const struct stat& info) {
    if ((info.st_mode & S_IWOTH) != 0) return false;
    // Under an ACL the group bits are its mask, the most that any named user
    // or group and the owning group get: without write there, none may write.
    if ((info.st_mode & S_IWGRP) == 0) return true;
    std::vector<AccessEntry> entries;
    switch (readAccessList(fd, &entries)) {
    case AccessListRead::None: return isOwnersGroup(info.st_gid);
    case AccessListRead::Read: return aclLetsOnlyOwnerWrite(entries, info.st_gid);
    case AccessListRead::Unreadable: break;
    }
    return false;
}

int openFolderAt(int parent, const char* name, bool make) {
    int fd = ::openat(parent, name, kFolderFlags);
    if (fd < 0 && errno == ENOENT && make && (::mkdirat(parent, name, 0700) == 0 || errno == EEXIST))
        fd = ::openat(parent, name, kFolderFlags);
    return fd;
}

SteadyFolder openSteadyPath(const QString& path, bool make) {
    const QByteArray native = QFile::encodeName(path);
    if (!native.startsWith('/')) return {-1, QString(), logText(path) + QStringLiteral(": not an absolute path")};
    return Walk(make).follow(native);
}

}  // namespace platform
