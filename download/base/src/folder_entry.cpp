#include "dlhttp/folder_entry.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dlhttp {
namespace detail {

namespace {

boost::system::error_code system_error(int value) {
    return boost::system::error_code(value, boost::system::system_category());
}

boost::system::error_code last_error() { return system_error(errno); }

// A file the engine may fill: a regular file of the user with one name, so
// that no byte goes to another user's file or to a second name elsewhere.
bool own_regular_file(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1;
}

}  // namespace

folder_entry::folder_entry(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    std::string folder = ".";
    if (slash == 0) {
        folder = "/";
    } else if (slash != std::string::npos) {
        folder = path.substr(0, slash);
    }
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name_.empty() || name_ == "." || name_ == "..") {
        // A folder of its own, no entry in one.
        error_ = system_error(EISDIR);
        return;
    }
    folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) error_ = last_error();
}

folder_entry::~folder_entry() {
    if (folder_ >= 0) ::close(folder_);
}

int folder_entry::open_own_file(bool create, boost::system::error_code& ec) const {
    if (error_) {
        ec = error_;
        return -1;
    }
    // O_NONBLOCK: a FIFO or a device is refused below, never waited for.
    const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
    const int fd = ::openat(folder_, name_.c_str(), flags, 0644);
    if (fd < 0) {
        ec = last_error();
        return -1;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        ec = last_error();
        ::close(fd);
        return -1;
    }
    if (!own_regular_file(status)) {
        ec = system_error(EPERM);
        ::close(fd);
        return -1;
    }
    // Reads and writes of a regular file never wait; the flag only kept a
    // FIFO's or device's open from waiting.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ec = boost::system::error_code();
    return fd;
}

boost::system::error_code folder_entry::remove() const {
    if (error_) return error_;
    if (::unlinkat(folder_, name_.c_str(), 0) != 0 && errno != ENOENT) return last_error();
    return boost::system::error_code();
}

boost::system::error_code folder_entry::rename_to(const folder_entry& to) const {
    if (error_) return error_;
    if (to.error_) return to.error_;
    if (::renameat(folder_, name_.c_str(), to.folder_, to.name_.c_str()) != 0) return last_error();
    return boost::system::error_code();
}

}  // namespace detail
}  // namespace dlhttp
