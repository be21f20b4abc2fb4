#include "FolderWalk.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "Tessiva/walk/FolderRemoval.h"

namespace sorvel {

namespace {

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity& other) const { return device == other.device && inode == other.inode; }
};

Identity identityOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// The identity of the folder reached through ".." from fd.
bool parentIdentity(int fd, Identity* identity) {
    struct stat info;
    if (fstatat(fd, "..", &info, 0) != 0) return false;
    *identity = identityOf(info);
    return true;
}

// One folder on the way down: its names not yet visited, its identity and
// its path.
struct Level {
    std::vector<std::string> names;
    std::size_t next;
    Identity identity;
    std::filesystem::path path;
};

}  // namespace

bool FolderWalk::walk(Folder folder, const std::filesystem::path& path, const Visit& visit, const Stopped& stopped) {
    struct stat top;
    if (!folder.isOpen() || fstat(folder.fd(), &top) != 0) return false;
    const dev_t device = top.st_dev;
    std::vector<Level> levels;
    levels.push_back({folder.names(), 0, identityOf(top), path});
    Folder current = std::move(folder);
    while (!levels.empty()) {
        if (stopped && stopped()) return false;
        Level& level = levels.back();
        if (level.next == level.names.size()) {
            if (levels.size() == 1) return true;
            // Back up through "..", which must be the folder the walk came
            // down from; a tree moved meanwhile ends the walk.
            Folder parent(openat(current.fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            struct stat info;
            if (!parent.isOpen() || fstat(parent.fd(), &info) != 0 ||
                !(identityOf(info) == levels[levels.size() - 2].identity))
                return false;
            current = std::move(parent);
            levels.pop_back();
            continue;
        }
        const std::string name = level.names[level.next++];
        const std::filesystem::path entryPath = level.path / name;
        const int depth = static_cast<int>(levels.size());
        struct stat info;
        if (!current.stat(name, &info)) continue;  // gone since the listing
        if (!S_ISDIR(info.st_mode)) {
            visit({WalkEntry::Kind::File, name, entryPath, info, current.fd(), -1, 0, depth});
            continue;
        }
        // A folder is entered only when it is on the same file system and its
        // ".." leads back here, so that the walk can come back without keeping
        // this folder open.
        Folder child = current.child(name, device);
        struct stat childInfo;
        Identity back;
        if (!child.isOpen() || fstat(child.fd(), &childInfo) != 0 || !parentIdentity(child.fd(), &back) ||
            !(back == level.identity)) {
            visit({WalkEntry::Kind::Closed, name, entryPath, info, current.fd(), -1, 0, depth});
            continue;
        }
        std::vector<std::string> names = child.names();
        if (!visit(
                {WalkEntry::Kind::Folder, name, entryPath, childInfo, current.fd(), child.fd(), names.size(), depth}))
            continue;
        const Identity identity = identityOf(childInfo);
        current = std::move(child);
        // Last use of level: the push may move it.
        levels.push_back({std::move(names), 0, identity, entryPath});
    }
    return true;
}

}  // namespace sorvel
