#pragma once
// An open folder, and the engine's looks into it. Every look into the tree
// goes from an open folder one name at a time (openat, O_NOFOLLOW), never by a
// full path: a path of any length is reached, a name is any bytes, and a link
// put on the way is never followed.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace sorvel {

class Folder {
public:
    Folder() = default;
    // Takes the descriptor of an open folder (-1: none).
    explicit Folder(int fd) : m_fd(fd) {}
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // A folder outside the tree by the path the caller gave (the installer
    // folder), links on the way followed as the caller meant them.
    static Folder openPath(const std::filesystem::path& path);

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Gives the descriptor up to a caller that closes it.
    int release();
    // A second descriptor of the same folder, for a walk that takes its own.
    Folder duplicate() const { return duplicateOf(m_fd); }
    // A descriptor of its own of the open folder fd, which stays the caller's.
    static Folder duplicateOf(int fd);
    // The device of the folder (0 when it is not open).
    dev_t device() const;

    // The folder `name` in this one when it is a real folder (not a link) on
    // `device` and not the root of a mount; not open otherwise.
    Folder child(const std::string& name, dev_t device) const;
    // The folder `relative` (names joined by "/") below this one, each name
    // such a folder; not open when one is not.
    Folder below(const std::filesystem::path& relative, dev_t device) const;
    // The entry `name` as lstat sees it; false when it is not there.
    bool stat(const std::string& name, struct stat* info) const;
    // The names of its entries ("." and ".." left out), sorted by their bytes.
    std::vector<std::string> names() const;

    // openRegularFileAt() in this folder.
    int openRegularFile(const std::string& name) const;

private:
    int m_fd = -1;
};

// Opens the entry `name` of the open folder dirFd for reading when it is a
// regular file, without following a link and without waiting on a FIFO or a
// device: -1 when it is anything else, with errno ELOOP for a link and EINVAL
// for another kind of entry.
int openRegularFileAt(int dirFd, const std::string& name);

// Reads the small text file `name` of `folder` (a list, a key=value file) into
// `text`. Only a regular file of at most `limit` bytes is read; a link, a FIFO,
// a device, a folder, a larger file or one that cannot be read is skipped with
// a line in the operation log naming `path`. False when nothing was read (a
// missing file, silently).
bool readTextFile(const Folder& folder, const std::string& name, const std::filesystem::path& path, std::size_t limit,
                  std::string* text);

// The bound of the text files the engine reads (in-use list, COMPONENT,
// MANIFEST, BackupInfo.txt).
constexpr std::size_t kMaxTextFileBytes = 16 * 1024 * 1024;

}  // namespace sorvel
