#include "dlhttp/native_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "Tessiva/walk/NativePath.h"
#include "dlhttp/folder_entry.h"

namespace dlhttp {
namespace detail {

namespace {

boost::system::error_code last_error() { return boost::system::error_code(errno, boost::system::system_category()); }

// Whether `fd` is open; a closed file fails with EBADF.
bool check_open(int fd, boost::system::error_code& ec) {
    if (fd >= 0) return true;
    ec = boost::system::error_code(EBADF, boost::system::system_category());
    return false;
}

// Where an operation at `offset` (-1: the current `position`) starts, or -1
// when the file is closed or the offset lies before the start of the file.
std::int64_t start_for(int fd, std::int64_t offset, std::int64_t position, boost::system::error_code& ec) {
    if (!check_open(fd, ec)) return -1;
    if (offset == -1) return position;
    if (offset < 0) {
        ec = boost::system::error_code(EINVAL, boost::system::system_category());
        return -1;
    }
    return offset;
}

}  // namespace

std::string narrow(const std::wstring& text) { return tessiva::wideToNative(text); }

std::wstring widen(const std::string& text) { return tessiva::nativeToWide(text); }

native_file::~native_file() { close(); }

void native_file::open(const std::wstring& path, int mode, boost::system::error_code& ec) {
    close();
    path_ = path;
    if (mode != read_write) {
        ec = boost::system::error_code(EINVAL, boost::system::system_category());
        return;
    }
    const int fd = folder_entry(narrow(path)).open_own_file(true, ec);
    if (fd < 0) return;
    // One writer per file: the file is locked exclusively, so a second open
    // for writing (from this or another process) fails.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ec = last_error();
        ::close(fd);
        return;
    }
    fd_ = fd;
    mode_ = mode;
    ec = boost::system::error_code();
}

void native_file::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    position_ = 0;
    path_.clear();
    mode_ = 0;
}

std::int64_t native_file::writev(std::int64_t offset, const file_buffer* buffers, int count,
                                 boost::system::error_code& ec) {
    const std::int64_t start = start_for(fd_, offset, position_, ec);
    if (start < 0) return -1;
    std::int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        const char* data = buffers[i].data;
        std::uint32_t left = buffers[i].size;
        // A short write is continued; a write that makes no progress (a full
        // disk) or fails is an error.
        while (left > 0) {
            ssize_t n = ::pwrite(fd_, data, left, static_cast<off_t>(start + total));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ec = n < 0 ? last_error() : boost::system::error_code(ENOSPC, boost::system::system_category());
                position_ = start + total;
                return -1;
            }
            data += n;
            left -= static_cast<std::uint32_t>(n);
            total += n;
        }
    }
    position_ = start + total;
    ec = boost::system::error_code();
    return total;
}

std::int64_t native_file::readv(std::int64_t offset, const mutable_file_buffer* buffers, int count,
                                boost::system::error_code& ec) {
    const std::int64_t start = start_for(fd_, offset, position_, ec);
    if (start < 0) return -1;
    std::int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        char* data = buffers[i].data;
        std::uint32_t left = buffers[i].size;
        while (left > 0) {
            ssize_t n = ::pread(fd_, data, left, static_cast<off_t>(start + total));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ec = last_error();
                position_ = start + total;
                return -1;
            }
            if (n == 0) break;  // end of file
            data += n;
            left -= static_cast<std::uint32_t>(n);
            total += n;
        }
    }
    position_ = start + total;
    ec = boost::system::error_code();
    return total;
}

std::int64_t native_file::write(std::int64_t offset, const char* data, std::uint32_t size,
                                boost::system::error_code& ec) {
    file_buffer buffer{data, size};
    return writev(offset, &buffer, 1, ec);
}

std::int64_t native_file::read(std::int64_t offset, char* data, std::uint32_t size, boost::system::error_code& ec) {
    mutable_file_buffer buffer{data, size};
    return readv(offset, &buffer, 1, ec);
}

std::int64_t native_file::size(boost::system::error_code& ec) const {
    if (!check_open(fd_, ec)) return -1;
    struct stat status;
    if (::fstat(fd_, &status) != 0) {
        ec = last_error();
        return -1;
    }
    ec = boost::system::error_code();
    return static_cast<std::int64_t>(status.st_size);
}

bool native_file::has_room_for(std::int64_t size) const {
    struct stat status;
    struct statvfs disk;
    // What cannot be told is no reason to refuse.
    if (fd_ < 0 || ::fstat(fd_, &status) != 0 || ::fstatvfs(fd_, &disk) != 0 || disk.f_frsize == 0) return true;
    // The blocks the file holds already count (a resumed download).
    const std::int64_t held = static_cast<std::int64_t>(status.st_blocks) * 512;
    if (size <= held) return true;
    // The blocks kept for the superuser are free to him alone.
    const unsigned long long free_blocks = ::geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
    const unsigned long long needed_blocks =
        (static_cast<unsigned long long>(size - held) + disk.f_frsize - 1) / disk.f_frsize;
    return needed_blocks <= free_blocks;
}

std::int64_t native_file::position(boost::system::error_code& ec) const {
    if (!check_open(fd_, ec)) return -1;
    ec = boost::system::error_code();
    return position_;
}

bool native_file::set_position(std::int64_t position, boost::system::error_code& ec) {
    if (!check_open(fd_, ec)) return false;
    if (position < 0) {
        ec = boost::system::error_code(EINVAL, boost::system::system_category());
        return false;
    }
    position_ = position;
    ec = boost::system::error_code();
    return true;
}

}  // namespace detail
}  // namespace dlhttp
