#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether the opened file may take what the user writes: a regular file of
// the user's own, reachable under this one name only.
bool isOwnRegularFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

// Takes away what `mode` does not grant; true when the file's permissions
// are within `mode` now.
bool narrowPermissions(int fd, const struct stat& info, mode_t mode) {
    const mode_t current = info.st_mode & 07777;
    if ((current & ~mode) == 0) return true;
    return ::fchmod(fd, current & mode) == 0;
}

}  // namespace

namespace platform {

int openRegularFileToWrite(const char* path, mode_t mode) {
    // No O_TRUNC here: only a file that passes the checks is emptied.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !isOwnRegularFile(info) || !narrowPermissions(fd, info, mode) ||
        ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace platform
