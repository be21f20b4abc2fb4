#pragma once
// A file that a removal cannot remove, for the tests of what a removal does
// when it meets one. Permissions do not stop root, so as root the file gets
// the immutable flag (FS_IOC_SETFLAGS, what chattr +i sets; the file system
// must keep the flag, as ext4 and tmpfs do); as another user its folder loses
// its write permission. The destructor undoes it, so the test's temporary
// folder can go. Header only, plain POSIX.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace testsupport {

class UnremovableFile {
public:
    explicit UnremovableFile(std::string path) : m_path(std::move(path)) {
        const std::string::size_type slash = m_path.rfind('/');
        m_folder = slash == std::string::npos ? std::string(".") : m_path.substr(0, slash);
        m_valid = ::geteuid() == 0 ? setImmutable(true) : setFolderWritable(false);
    }
    ~UnremovableFile() {
        if (!m_valid) return;
        if (::geteuid() == 0)
            setImmutable(false);
        else
            setFolderWritable(true);
    }
    UnremovableFile(const UnremovableFile&) = delete;
    UnremovableFile& operator=(const UnremovableFile&) = delete;

    // False when the file could not be made unremovable here.
    bool isValid() const { return m_valid; }

private:
    bool setImmutable(bool on) const {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    bool setFolderWritable(bool on) const { return ::chmod(m_folder.c_str(), on ? 0755 : 0555) == 0; }

    std::string m_path;
    std::string m_folder;
    bool m_valid = false;
};

}  // namespace testsupport
