#include "platform/RegularFile.h"

#include <cerrno>
#include <climits>
#include <cstddef>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Opens the folder that holds `path` and points `*name` at the last part of
// `path`; -1 when `path` ends in no name or its folder is too long a path.
// Copies into a buffer on the stack: no allocation in a signal handler.
int openParentFolder(const char* path, const char** name) {
    const char* slash = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '/') slash = p;
    *name = slash ? slash + 1 : path;
    if (**name == '\0') return -1;
    if (!slash) return ::open(".", kFolderFlags);
    if (slash == path) return ::open("/", kFolderFlags);
    char folder[PATH_MAX];
    const std::size_t length = static_cast<std::size_t>(slash - path);
    if (length >= sizeof folder) return -1;
    for (std::size_t i = 0; i < length; ++i) folder[i] = path[i];
    folder[length] = '\0';
    return ::open(folder, kFolderFlags);
}

// Frees `name` in `folder` for a new file: an older file of the user's own
// is removed, so the new one is another inode and a descriptor kept on the
// old one sees nothing of it. Anything the rule refuses is left as it was.
// True when the name is free now. Where others may rename entries in the
// folder (it is not sticky), one of them could put something else under the
// name between the look and the removal; that removes a name he could have
// removed himself, and the new file is still created only where none is.
bool removeOlderFile(int folder, const char* name) {
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (platform::fileRefusal(info) != platform::FileRefusal::None) return false;
    return ::unlinkat(folder, name, 0) == 0 || errno == ENOENT;
}

}  // namespace

namespace platform {

FileRefusal fileRefusal(const struct stat& status) {
    if (S_ISLNK(status.st_mode)) return FileRefusal::SymbolicLink;
    if (!S_ISREG(status.st_mode)) return FileRefusal::NotRegularFile;
    if (status.st_uid != ::geteuid()) return FileRefusal::OtherUsersFile;
    if (status.st_nlink != 1) return FileRefusal::MoreThanOneLink;
    return FileRefusal::None;
}

int openRegularFileToWrite(const char* path, mode_t mode) {
    const char* name = nullptr;
    const int folder = openParentFolder(path, &name);
    if (folder < 0) return -1;
    // O_EXCL: only a file created here takes what is written, never one that
    // took the name meanwhile (a link included: O_EXCL does not follow it).
    const int fd = removeOlderFile(folder, name)
                       ? ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode)
                       : -1;
    ::close(folder);
    return fd;
}

}  // namespace platform
