#pragma once
// The folder tree the engine works on: an iTunes installation and its user
// data under one root folder (layout in engine/README.md), and the few safe
// file operations the engine needs. Every deletion and write stays inside the
// root: the root is opened once, and the engine acts relative to folders opened
// from it one name at a time (O_NOFOLLOW, on the root's file system), never
// by a path resolved again after a check. Links are removed as links; walks,
// sizes and deletions do not enter another file system or a mount. Names are
// bytes, and paths may be of any length: no full path is handed to the system.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Folder.h"
#include "FolderWalk.h"
#include "InUseList.h"

namespace sorvel {

namespace fs = std::filesystem;

// Names at the engine boundary: the program gets a name's bytes as a wide
// string in which each byte that is not valid UTF-8 is the code point
// U+DC00 + byte, so that no two names merge, and the wide strings it hands
// back turn into the same bytes again.
std::wstring toWide(const fs::path& path);
std::wstring toWide(const std::string& bytes);
fs::path fromWide(const std::wstring& text);

// Folders of the tree, relative to the root.
extern const char* const kProgramFiles;    // "Program Files"
extern const char* const kInstallerCache;  // "Installer Cache"
extern const char* const kUserData;        // "User Data"
extern const char* const kInUseList;       // "in-use.txt"
extern const char* const kComponentFile;   // "COMPONENT"
extern const char* const kManifestFile;    // "MANIFEST"
extern const char* const kBackupInfoFile;  // "BackupInfo.txt"

// One Apple component the engine knows.
struct ComponentKind {
    int product;         // eItunesProductType
    const char* folder;  // folder name under "Program Files" and "Installer Cache"
};
const std::vector<ComponentKind>& componentKinds();
const ComponentKind* componentKind(int product);
// The components an installation of this bitness consists of, in check order.
std::vector<int> expectedProducts(bool is64Bit);

// The contents of a COMPONENT file ("key=value" lines).
struct ComponentInfo {
    bool present = false;  // the file exists and names a known product
    int product = 0;
    std::string name;
    std::string version;
    int bits = 0;  // iTunes only: 64 or 32; 0 when not given
};
// The COMPONENT file of the open component folder `folder`, whose path is `path`.
ComponentInfo readComponentInfo(const Folder& folder, const fs::path& path);

// A MANIFEST: relative file path -> SHA-1 in lower-case hex. `present` is false
// when the file does not exist or cannot be read.
struct Manifest {
    bool present = false;
    std::map<std::string, std::string> files;
};
Manifest readManifest(const Folder& folder, const fs::path& path);

// How a file of a manifest was found: a regular file with the digest; a
// regular file with another digest (or one that cannot be read); no regular
// file there (or a folder on the way that is not a real folder).
enum class FileCheck { Intact, Damaged, Missing };
FileCheck checkFile(const Folder& folder, const fs::path& relative, const std::string& sha1);

// Bytes of the regular files below the open folder (taken); links count 0,
// other file systems and mounts are not entered.
std::int64_t bytesBelow(Folder folder);

// What a caller of Tree::removeTree and Tree::removeContent may add to the
// deletion: `allow` is asked just before each entry is deleted (a folder after
// its content) and may keep it; `deleted` hears of each file or link deleted,
// with the size it had. `stopped` ends the work: once it answers true nothing
// more is deleted and no more failures are noted.
struct RemovalHooks {
    std::function<bool(const fs::path& path, const struct stat& info)> allow;
    std::function<void(const fs::path& path, std::int64_t size)> deleted;
    std::function<bool()> stopped;
};

// The tree's root, made absolute and free of links once, and opened, at the
// start of an operation.
class Tree {
public:
    // How openDir ended: opened; missing; the entry is a link or a file; it,
    // or a folder on the way, is another file system or a mount; refused
    // (outside the root, a link or a file on the way).
    enum class Opened { Folder, Missing, NotAFolder, OtherFileSystem, Refused };

    explicit Tree(const fs::path& root);
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    const fs::path& root() const { return m_root; }
    bool valid() const { return m_valid; }
    fs::path programFiles() const { return m_root / kProgramFiles; }
    fs::path installerCache() const { return m_root / kInstallerCache; }
    fs::path userData() const { return m_root / kUserData; }

    // Opens `dir` (the root or a folder inside it) by walking down from the
    // open root, one real folder on the root's file system after the other.
    Folder openDir(const fs::path& dir, Opened* how = nullptr) const;
    // openDir() opens `path`: a real folder safe to look into.
    bool isRealDir(const fs::path& path) const { return openDir(path).isOpen(); }
    // True when `path` lies inside the root and every folder between the root
    // and `path` (the last element excluded) is a real folder, not a link, on
    // the root's file system and not a mount (or is not there yet). Only such
    // paths are ever changed.
    bool isSafe(const fs::path& path) const;
    // An entry of any kind (a link as a link) is at `path` inside the root, or
    // a link or a mount on the way hides what is there.
    bool exists(const fs::path& path) const;

    // The files and folders the in-use list names (files held open by running
    // programs), and what lies below them: such entries cannot be deleted or
    // replaced.
    bool isInUse(const fs::path& path) const;

    // Walks below the folder `dir` (see FolderWalk); false when it cannot be
    // opened or the walk did not go everywhere.
    bool walk(const fs::path& dir, const FolderWalk::Visit& visit,
              const FolderWalk::Stopped& stopped = FolderWalk::Stopped()) const;
    // Bytes of the regular files below `dir`; links count 0, mounts are not
    // entered.
    std::int64_t sizeBelow(const fs::path& dir) const;

    // Deletes one entry (a file, a link as a link, or an empty folder). False
    // when it is in use, not safe, or the deletion failed. A missing entry counts
    // as deleted.
    bool removeEntry(const fs::path& path) const;
    // Deletes `dir` with everything below it; the entries that could not be
    // deleted (in use, a mount, ...) are appended to `failed`, a folder only when
    // nothing in it failed. True when nothing failed.
    bool removeTree(const fs::path& dir, std::vector<fs::path>* failed,
                    const RemovalHooks& hooks = RemovalHooks()) const;
    // Deletes what is below `dir`, which stays; failures as for removeTree.
    bool removeContent(const fs::path& dir, std::vector<fs::path>* failed,
                       const RemovalHooks& hooks = RemovalHooks()) const;

    // Copies the regular files below the open folder `source` (outside or
    // inside the root) into `targetDir` (inside the root), replacing what is
    // there; links in the source are skipped. Files that could not be written
    // go to `failed`.
    bool copyTree(const Folder& source, const fs::path& targetDir, std::vector<fs::path>* failed) const;

private:
    // Copies the file `name` of the open folder sourceDirFd into the tree,
    // replacing a file or link at `target`.
    bool copyFile(int sourceDirFd, const std::string& name, const fs::path& target) const;
    // Opens the folder `dir` inside the root, making the folders on the way.
    Folder makeDirs(const fs::path& dir) const;
    bool relativeParts(const fs::path& path, std::vector<std::string>* parts) const;
    bool walkContent(int dirFd, const fs::path& dir, std::vector<fs::path>* failed, const RemovalHooks& hooks) const;
    void readInUseList();

    fs::path m_root;
    bool m_valid = false;
    Folder m_rootFolder;
    dev_t m_device = 0;
    InUseList m_inUse;
};

}  // namespace sorvel
