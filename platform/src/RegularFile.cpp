#include "platform/RegularFile.h"

#include "PlatformTestHooks.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// A file to read: no link followed, no wait on a FIFO or device.
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// A new file only: never one that took the name meanwhile (a link included:
// O_EXCL does not follow it), and nothing is waited for.
constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
// The name a replacement is written under, beside the file it replaces.
constexpr char kNewSuffix[] = ".new";

std::atomic<platform::NameFreedHook> g_nameFreedHook{nullptr};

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

// True when `name` in `folder` is free, or holds a file the rule takes.
bool mayTakeName(int folder, const char* name) {
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    return platform::fileRefusal(info) == platform::FileRefusal::None;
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

// A new file `name` in `folder` in place of an older one of the user's own;
// -1 when the rule refuses what is there or the name is taken again.
int createNewFile(int folder, const char* name, mode_t mode) {
    if (!removeOlderFile(folder, name)) return -1;
    if (const platform::NameFreedHook hook = g_nameFreedHook.load()) hook(folder, name);
    return ::openat(folder, name, kNewFileFlags, mode);
}

// Writes all `size` bytes at `data` to `fd` and flushes them to the disk.
bool writeAndFlush(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return ::fsync(fd) == 0;
}

// `name` with the suffix of a replacement, in `buffer`; false when too long.
bool replacementName(const char* name, char (&buffer)[NAME_MAX + 1]) {
    std::size_t length = 0;
    for (const char* p = name; *p; ++p) {
        if (length >= NAME_MAX) return false;
        buffer[length++] = *p;
    }
    for (const char* p = kNewSuffix; *p; ++p) {
        if (length >= NAME_MAX) return false;
        buffer[length++] = *p;
    }
    buffer[length] = '\0';
    return true;
}

// Writes the bytes to a new file `newName` beside `name` and renames it over
// `name` once every byte is on the disk; the new file goes again otherwise.
bool writeBeside(int folder, const char* name, const char* newName, const char* data, std::size_t size, mode_t mode) {
    const int fd = createNewFile(folder, newName, mode);
    if (fd < 0) return false;
    const bool written = writeAndFlush(fd, data, size);
    const bool closed = ::close(fd) == 0;
    // The name is looked at again right before the rename: what the rule
    // refuses and came meanwhile is left as it is, too.
    if (written && closed && mayTakeName(folder, name) && ::renameat(folder, newName, folder, name) == 0) return true;
    ::unlinkat(folder, newName, 0);
    return false;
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

const char* fileRefusalText(FileRefusal refusal) {
    switch (refusal) {
    case FileRefusal::None: break;
    case FileRefusal::SymbolicLink: return "a symbolic link";
    case FileRefusal::NotRegularFile: return "not a regular file";
    case FileRefusal::OtherUsersFile: return "owned by another user";
    case FileRefusal::MoreThanOneLink: return "more than one link";
    }
    return nullptr;
}

int openRegularFileToRead(int folder, const char* name, FileRefusal* refusal, struct stat* status) {
    *refusal = FileRefusal::None;
    const int fd = ::openat(folder, name, kReadFlags);
    if (fd < 0) {
        // O_NOFOLLOW refuses a link with ELOOP.
        if (errno == ELOOP) *refusal = FileRefusal::SymbolicLink;
        return -1;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    *refusal = fileRefusal(opened);
    if (status) *status = opened;
    if (*refusal == FileRefusal::None) return fd;
    ::close(fd);
    return -1;
}

int openRegularFileToRead(const char* path, FileRefusal* refusal, struct stat* status) {
    *refusal = FileRefusal::None;
    const char* name = nullptr;
    const int folder = openParentFolder(path, &name);
    if (folder < 0) return -1;
    const int fd = openRegularFileToRead(folder, name, refusal, status);
    const int error = errno;
    ::close(folder);
    errno = error;
    return fd;
}

int openRegularFileToWrite(const char* path, mode_t mode) {
    const char* name = nullptr;
    const int folder = openParentFolder(path, &name);
    if (folder < 0) return -1;
    const int fd = createNewFile(folder, name, mode);
    ::close(folder);
    return fd;
}

bool replaceRegularFile(const char* path, const char* data, std::size_t size, mode_t mode) {
    const char* name = nullptr;
    const int folder = openParentFolder(path, &name);
    if (folder < 0) return false;
    char newName[NAME_MAX + 1];
    const bool replaced = replacementName(name, newName) && mayTakeName(folder, name) &&
                          writeBeside(folder, name, newName, data, size, mode);
    ::close(folder);
    return replaced;
}

void setNameFreedHook(NameFreedHook hook) { g_nameFreedHook.store(hook); }

}  // namespace platform
