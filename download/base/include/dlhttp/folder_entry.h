#pragma once

// One name in an opened folder: the engine's files (the data file, the resume
// record, the target) are opened, renamed and removed relative to their
// folder, which is opened once, never by a path looked at first and used
// later. The last part of a path is never followed when it is a symbolic
// link.

#include <string>

#include <boost/system/error_code.hpp>

namespace dlhttp {
namespace detail {

class folder_entry {
public:
    // Opens the folder of `path` (UTF-8; "." when it names none) and keeps
    // the last part as the name. `error()` tells when the folder could not
    // be opened; every operation then fails with that error.
    explicit folder_entry(const std::string& path);
    ~folder_entry();
    folder_entry(const folder_entry&) = delete;
    folder_entry& operator=(const folder_entry&) = delete;

    boost::system::error_code error() const { return error_; }
    const std::string& name() const { return name_; }

    // Opens the entry as one of the engine's own files for reading and
    // writing (with `create`, made with mode 0644, less the umask, when
    // missing; else a missing file is ENOENT): a
    // regular file of the user (effective user id) with no second name. A
    // symbolic link is refused (ELOOP) and so is anything else that is not
    // such a file (EPERM), without waiting for it (a FIFO, a device). The
    // descriptor, close-on-exec, or -1 with `ec` set.
    int open_own_file(bool create, boost::system::error_code& ec) const;
    // Removes the entry (never what a link points to); a missing entry is
    // no error.
    boost::system::error_code remove() const;
    // Moves the entry to `to` (replacing what is there, as rename does).
    boost::system::error_code rename_to(const folder_entry& to) const;

private:
    int folder_ = -1;
    std::string name_;
    boost::system::error_code error_;
};

}  // namespace detail
}  // namespace dlhttp
