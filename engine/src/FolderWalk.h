#pragma once
// The engine's looking walk: visits everything below a folder without
// changing anything, for sizes, counts, the check for entries in use and the
// copies of a package. It goes as the core library's removal walk goes (which
// does every deletion): from open folder to open folder, one name at a time,
// never through a link and never into another file system or a mount; it holds
// at most three descriptors however deep the tree, coming back up through
// ".." checked to be the folder it came from. So it reaches a path of any
// length, and names are bytes.
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "Folder.h"

namespace sorvel {

// One entry the walk meets.
struct WalkEntry {
    enum class Kind {
        File,    // anything but a folder: a file, a link (never followed), a FIFO, ...
        Folder,  // a folder the walk can enter
        Closed,  // a folder it does not enter: another file system, a mount, not opened
    };
    Kind kind;
    const std::string& name;
    const std::filesystem::path& path;  // the start's path joined with the names on the way
    const struct stat& info;            // lstat of the entry (of the opened folder for Kind::Folder)
    int parentFd;                       // the open folder that holds the entry
    int folderFd;                       // Kind::Folder: the folder itself, open; -1 else
    std::size_t entryCount;             // Kind::Folder: how many entries it holds
    int depth;                          // 1 for the entries of the start folder
};

class FolderWalk {
public:
    // Told of each entry, in the order of the names' bytes, a folder before
    // its content; for Kind::Folder it answers whether the walk goes into it.
    using Visit = std::function<bool(const WalkEntry& entry)>;
    // Asked before each entry: true ends the walk.
    using Stopped = std::function<bool()>;

    // Walks everything below `folder` (taken and closed), whose path is
    // `path` (the entries' paths are made from it: an empty one gives paths
    // relative to the folder). True when the walk went everywhere it was let
    // into: false when it was stopped, or could not come back up because the
    // tree was moved meanwhile.
    static bool walk(Folder folder, const std::filesystem::path& path, const Visit& visit,
                     const Stopped& stopped = Stopped());
};

}  // namespace sorvel
