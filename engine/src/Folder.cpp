/*
 * Wraps one owned folder descriptor and reaches entries from it one name at a time, refusing links
 * and other file systems. Moves hand the descriptor over and leave the source at -1, so exactly
 * one destructor closes it. child() and below() step down the tree, names() lists a folder through
 * a duplicate, and readTextFile() goes through openRegularFileAt() and readBounded(), logging why
 * a file was skipped.
 */
#include "Folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "OperationLog.h"
#include "Script.h"
#include "Tessiva/walk/FolderRemoval.h"
#include "Tessiva/walk/NativePath.h"

namespace sorvel {

namespace {

// O_NOFOLLOW makes openat fail on a link instead of opening its target, and O_DIRECTORY fails on
// anything that is not a folder; openPath() leaves out O_NOFOLLOW.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void logSkipped(const std::filesystem::path& path, const char* reason) {
    writeOperationLog("Skipped " + logText(tessiva::nativeToWide(path.string())) + ": " + reason);
}

// Reads at most `limit` + 1 bytes of fd, so that a file that grew past the
// limit since it was looked at shows it.
bool readBounded(int fd, std::size_t limit, std::string* text) {
    text->clear();
    char buffer[64 * 1024];
    while (text->size() <= limit) {
        // With limit 100 and an empty text, want is min(65536, 101) = 101, so at most one byte
        // past the limit is read and the loop ends once the size is 101.
        const std::size_t want = std::min(sizeof buffer, limit + 1 - text->size());
        const ssize_t got = read(fd, buffer, want);
        // A read cut short by a signal is retried rather than taken as a failure.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        text->append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

}  // namespace

Folder::~Folder() {
    if (m_fd >= 0) close(m_fd);
}

Folder::Folder(Folder&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        // The self-assignment check keeps this from closing the descriptor it is about to keep.
        if (m_fd >= 0) close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

int Folder::release() {
    const int fd = m_fd;
    // After this the destructor closes nothing.
    m_fd = -1;
    return fd;
}

Folder Folder::openPath(const std::filesystem::path& path) {
    return Folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// F_DUPFD_CLOEXEC gives a new close-on-exec descriptor of the same folder, or -1 on failure.
Folder Folder::duplicateOf(int fd) { return Folder(fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1); }

dev_t Folder::device() const {
    struct stat info;
    return m_fd >= 0 && fstat(m_fd, &info) == 0 ? info.st_dev : 0;
}

Folder Folder::child(const std::string& name, dev_t device) const {
    // An empty name or one holding '/' would not be a single step down, so it is refused.
    if (m_fd < 0 || name.empty() || name.find('/') != std::string::npos) return Folder();
    Folder folder(openat(m_fd, name.c_str(), kFolderFlags));
    // The local folder's destructor closes the descriptor that was opened on the other file
    // system.
    if (folder.isOpen() && tessiva::isOtherFileSystem(folder.fd(), device)) return Folder();
    return folder;
}

Folder Folder::below(const std::filesystem::path& relative, dev_t device) const {
    // Works on a duplicate so this folder stays open; each assignment below closes the previous
    // step. For "a/./b" it opens a, skips ".", then opens b.
    Folder current = duplicate();
    for (const std::filesystem::path& part : relative) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return Folder();
        current = current.child(part.string(), device);
        if (!current.isOpen()) break;
    }
    return current;
}

bool Folder::stat(const std::string& name, struct stat* info) const {
    return m_fd >= 0 && fstatat(m_fd, name.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0;
}

std::vector<std::string> Folder::names() const {
    std::vector<std::string> result;
    // closedir() closes the descriptor fdopendir() took, so it is given a copy and m_fd stays
    // open.
    const int copy = m_fd >= 0 ? fcntl(m_fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (copy < 0) return result;
    DIR* dir = fdopendir(copy);
    if (dir == nullptr) {
        close(copy);
        return result;
    }
    // The copy shares its position with every other descriptor of the folder:
    // from the start, however often the folder was listed before.
    rewinddir(dir);
    while (const struct dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            result.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(result.begin(), result.end());
    return result;
}

int Folder::openRegularFile(const std::string& name) const { return openRegularFileAt(m_fd, name); }

int openRegularFileAt(int dirFd, const std::string& name) {
    // Looked at before it is opened, so that a FIFO or a device is never
    // opened at all; looked at again once open, since it may have been
    // exchanged in between. O_NONBLOCK keeps such an exchanged FIFO from
    // holding the open.
    struct stat info;
    if (dirFd < 0) {
        // ENOENT makes readTextFile() skip it without a log line.
        errno = ENOENT;  // no folder: nothing in it
        return -1;
    }
    if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (S_ISLNK(info.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    // The entry may have been swapped between fstatat and openat, so the opened file is checked
    // again.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool readTextFile(const Folder& folder, const std::string& name, const std::filesystem::path& path, std::size_t limit,
                  std::string* text) {
    text->clear();
    const int fd = folder.openRegularFile(name);
    if (fd < 0) {
        if (errno == ELOOP)
            logSkipped(path, "a link");
        else if (errno == EINVAL)
            logSkipped(path, "not a regular file");
        else if (errno != ENOENT && errno != ENOTDIR)
            logSkipped(path, "cannot be read");
        return false;
    }
    const bool read = readBounded(fd, limit, text);
    close(fd);
    if (!read) {
        logSkipped(path, "cannot be read");
    } else if (text->size() > limit) {
        logSkipped(path, ("larger than " + std::to_string(limit) + " bytes").c_str());
    } else {
        return true;
    }
    // On every false return the caller gets an empty text.
    text->clear();
    return false;
}

}  // namespace sorvel
