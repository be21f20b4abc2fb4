#include "Tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>

#include "Tessiva/walk/FolderRemoval.h"
#include "Tessiva/walk/NativePath.h"

namespace sorvel {

const char* const kProgramFiles = "Program Files";
const char* const kInstallerCache = "Installer Cache";
const char* const kUserData = "User Data";
const char* const kInUseList = "in-use.txt";
const char* const kComponentFile = "COMPONENT";
const char* const kManifestFile = "MANIFEST";
const char* const kBackupInfoFile = "BackupInfo.txt";

std::wstring toWide(const fs::path& path) { return tessiva::nativeToWide(path.string()); }

std::wstring toWide(const std::string& bytes) { return tessiva::nativeToWide(bytes); }

fs::path fromWide(const std::wstring& text) { return fs::path(tessiva::wideToNative(text)); }

const std::vector<ComponentKind>& componentKinds() {
    static const std::vector<ComponentKind> kinds = {
        {1, "iTunes"},  {2, "Apple Software Update"},     {3, "Apple Mobile Device Support"},
        {4, "Bonjour"}, {5, "Apple Application Support"}, {6, "Apple Application Support64"},
    };
    return kinds;
}

const ComponentKind* componentKind(int product) {
    for (const ComponentKind& kind : componentKinds())
        if (kind.product == product) return &kind;
    return nullptr;
}

std::vector<int> expectedProducts(bool is64Bit) {
    // A 64-bit iTunes needs all six components; a 32-bit one neither the 64-bit
    // application support nor the software updater.
    if (is64Bit) return {1, 2, 3, 4, 5, 6};
    return {1, 3, 4, 5};
}

namespace {

std::string trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return std::string();
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// The lines of a text, without their line ends; a last line without one counts.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

bool isUnder(const fs::path& path, const fs::path& base) {
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty()) continue;  // a trailing separator of `base`
        if (p == path.end() || *p != *b) return false;
    }
    return true;
}

fs::path withoutTrailingSeparator(const fs::path& path) {
    const fs::path normal = path.lexically_normal();
    return normal.has_filename() || !normal.has_parent_path() ? normal : normal.parent_path();
}

// The name of a manifest line as `sha1sum` writes it: a line that begins with
// a backslash has its name escaped, "\\" for a backslash, "\n" for a newline
// and "\r" for a carriage return. False for an escape it does not write.
bool unescapeManifestName(std::string* name) {
    std::string plain;
    for (std::size_t i = 0; i < name->size(); ++i) {
        const char c = (*name)[i];
        if (c != '\\') {
            plain += c;
            continue;
        }
        if (++i == name->size()) return false;
        switch ((*name)[i]) {
        case '\\': plain += '\\'; break;
        case 'n': plain += '\n'; break;
        case 'r': plain += '\r'; break;
        default: return false;
        }
    }
    *name = plain;
    return true;
}

bool writeAll(int fd, const char* data, ssize_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, data, static_cast<size_t>(length));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        length -= written;
    }
    return true;
}

bool copyBytes(int in, int out) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!writeAll(out, buffer, got)) return false;
    }
}

// SHA-1 of the regular file `name` of the open folder, lower-case hex; empty
// when it cannot be read.
std::string sha1At(const Folder& folder, const std::string& name) {
    const int fd = folder.openRegularFile(name);
    if (fd < 0) return std::string();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        hash.addData(buffer, static_cast<int>(got));
    }
    close(fd);
    return ok ? hash.result().toHex().toStdString() : std::string();
}

// Replaces the entry `name` of the open folder dirFd (a file or a link, never a
// folder) by a new file with the content of `in`. The new file is made with
// O_EXCL|O_NOFOLLOW in that folder, so nothing put there meanwhile is written
// through.
bool replaceFileAt(int dirFd, const std::string& name, int in, mode_t mode) {
    struct stat info;
    if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(info.st_mode) || unlinkat(dirFd, name.c_str(), 0) != 0) return false;
    } else if (errno != ENOENT) {
        return false;
    }
    const int out = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return false;
    bool ok = copyBytes(in, out) && fchmod(out, mode) == 0;
    ok = close(out) == 0 && ok;
    return ok;
}

// The deletion of one Tree::removeContent: the core library's walk, with the
// engine's in-use list, the caller's hooks and its failure list.
struct Removal {
    const Tree* tree;
    const RemovalHooks* hooks;
    std::vector<fs::path>* failed;
    bool ok = true;
    bool stopped = false;
    std::int64_t size = 0;  // of the file being deleted

    static fs::path pathOf(const std::wstring& path) { return fs::path(tessiva::wideToNative(path)); }

    static bool filter(const std::wstring& path, const struct stat& info, void* user) {
        Removal& self = *static_cast<Removal*>(user);
        if (self.stopped || (self.hooks->stopped && self.hooks->stopped())) {
            self.stopped = true;
            return false;
        }
        const fs::path entry = pathOf(path);
        if (self.hooks->allow && !self.hooks->allow(entry, info)) return false;
        if (self.tree->isInUse(entry)) return false;
        self.size = S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : 0;
        return true;
    }

    static void report(const std::wstring& path, bool success, bool isFolder, void* user) {
        Removal& self = *static_cast<Removal*>(user);
        const fs::path entry = pathOf(path);
        if (success) {
            if (!isFolder && self.hooks->deleted) self.hooks->deleted(entry, self.size);
            return;
        }
        self.ok = false;
        if (self.stopped) return;
        // A folder that still holds an entry that failed is not listed itself:
        // failures inside it came last.
        if (isFolder && !self.failed->empty() && self.failed->back() != entry && isUnder(self.failed->back(), entry))
            return;
        self.failed->push_back(entry);
    }
};

}  // namespace

ComponentInfo readComponentInfo(const Folder& folder, const fs::path& path) {
    ComponentInfo info;
    std::string text;
    if (!readTextFile(folder, kComponentFile, path / kComponentFile, kMaxTextFileBytes, &text)) return info;
    for (const std::string& line : linesOf(text)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        if (key == "product")
            info.product = std::atoi(value.c_str());
        else if (key == "name")
            info.name = value;
        else if (key == "version")
            info.version = value;
        else if (key == "bits")
            info.bits = std::atoi(value.c_str());
    }
    info.present = componentKind(info.product) != nullptr;
    return info;
}

Manifest readManifest(const Folder& folder, const fs::path& path) {
    Manifest manifest;
    std::string text;
    if (!readTextFile(folder, kManifestFile, path / kManifestFile, kMaxTextFileBytes, &text)) return manifest;
    manifest.present = true;
    for (std::string line : linesOf(text)) {
        // The format of `sha1sum`: 40 hex digits, two blanks (or blank and '*'),
        // the path relative to the component folder; escaped when the line
        // begins with a backslash.
        const bool escaped = !line.empty() && line[0] == '\\';
        if (escaped)
            line.erase(0, 1);
        else if (!line.empty() && line.back() == '\r')
            line.pop_back();  // a line end written as CR LF
        if (line.size() < 43 || line[40] != ' ') continue;
        std::string digest = line.substr(0, 40);
        std::transform(digest.begin(), digest.end(), digest.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string relative = line.substr(42);
        if (escaped && !unescapeManifestName(&relative)) continue;
        // A path that climbs out of the component folder is not a file of it.
        const fs::path normal = fs::path(relative).lexically_normal();
        if (normal.is_absolute() || normal.empty() || *normal.begin() == "..") continue;
        manifest.files[normal.generic_string()] = digest;
    }
    return manifest;
}

FileCheck checkFile(const Folder& folder, const fs::path& relative, const std::string& sha1) {
    const Folder parent = folder.below(relative.parent_path(), folder.device());
    struct stat info;
    const std::string name = relative.filename().string();
    if (!parent.isOpen() || name.empty() || !parent.stat(name, &info) || !S_ISREG(info.st_mode))
        return FileCheck::Missing;
    const std::string actual = sha1At(parent, name);
    return !actual.empty() && actual == sha1 ? FileCheck::Intact : FileCheck::Damaged;
}

std::int64_t bytesBelow(Folder folder) {
    std::int64_t total = 0;
    FolderWalk::walk(std::move(folder), fs::path(), [&total](const WalkEntry& entry) {
        if (entry.kind == WalkEntry::Kind::File && S_ISREG(entry.info.st_mode))
            total += static_cast<std::int64_t>(entry.info.st_size);
        return true;
    });
    return total;
}

Tree::Tree(const fs::path& root) {
    std::error_code ec;
    m_root = fs::weakly_canonical(fs::absolute(root, ec), ec);
    if (ec) return;
    // Opened once: every look and change is made relative to folders opened
    // from here.
    m_rootFolder = Folder(open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    m_valid = m_rootFolder.isOpen() && fstat(m_rootFolder.fd(), &info) == 0;
    if (!m_valid) return;
    m_device = info.st_dev;
    readInUseList();
}

// One path per line, relative to the root, exactly as written (blanks too);
// empty lines and lines that begin with '#' say nothing.
void Tree::readInUseList() {
    std::string text;
    if (!readTextFile(m_rootFolder, kInUseList, m_root / kInUseList, kMaxTextFileBytes, &text)) return;
    for (const std::string& line : linesOf(text)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> parts;
        if (fs::path(line).is_absolute() ? relativeParts(line, &parts) : relativeParts(m_root / line, &parts))
            m_inUse.add(parts);
    }
}

bool Tree::isSafe(const fs::path& path) const {
    const fs::path entry = withoutTrailingSeparator(path);
    std::vector<std::string> parts;
    if (!m_valid || !relativeParts(entry, &parts) || parts.empty()) return false;
    // Every folder between the root and the entry must be a real folder: a link
    // among them would lead out of the root.
    Opened how;
    openDir(entry.parent_path(), &how);
    return how == Opened::Folder || how == Opened::Missing;  // missing: nothing below exists yet
}

bool Tree::exists(const fs::path& path) const {
    std::vector<std::string> parts;
    if (!m_valid || !relativeParts(path, &parts) || parts.empty()) return false;
    Folder current = m_rootFolder.duplicate();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        struct stat info;
        if (!current.stat(parts[i], &info)) return false;
        if (i + 1 == parts.size()) return true;
        // A link or a mount on the way hides what lies behind it: the engine
        // does not go there, and a deletion reports the path as not deleted.
        if (S_ISLNK(info.st_mode)) return true;
        if (!S_ISDIR(info.st_mode)) return false;
        current = current.child(parts[i], m_device);
        if (!current.isOpen()) return true;
    }
    return false;
}

bool Tree::isInUse(const fs::path& path) const {
    if (m_inUse.empty()) return false;
    std::vector<std::string> parts;
    return relativeParts(path, &parts) && m_inUse.covers(parts);
}

bool Tree::walk(const fs::path& dir, const FolderWalk::Visit& visit, const FolderWalk::Stopped& stopped) const {
    Folder folder = openDir(dir);
    return folder.isOpen() && FolderWalk::walk(std::move(folder), withoutTrailingSeparator(dir), visit, stopped);
}

std::int64_t Tree::sizeBelow(const fs::path& dir) const { return bytesBelow(openDir(dir)); }

bool Tree::relativeParts(const fs::path& path, std::vector<std::string>* parts) const {
    const fs::path normal = withoutTrailingSeparator(path);
    if (!isUnder(normal, m_root)) return false;
    const fs::path relative = normal.lexically_relative(m_root);
    if (relative.empty()) return false;
    for (const fs::path& part : relative) {
        if (part == "..") return false;
        if (part.empty() || part == ".") continue;
        parts->push_back(part.string());
    }
    return true;
}

Folder Tree::openDir(const fs::path& dir, Opened* how) const {
    Opened ignored;
    if (how == nullptr) how = &ignored;
    *how = Opened::Refused;
    std::vector<std::string> parts;
    if (!m_valid || !relativeParts(dir, &parts)) return Folder();
    Folder current = m_rootFolder.duplicate();
    for (std::size_t i = 0; current.isOpen() && i < parts.size(); ++i) {
        Folder next(openat(current.fd(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const int error = errno;
        if (!next.isOpen()) {
            if (error == ENOENT) *how = Opened::Missing;
            // The last part is a link or a file: there is no folder to look into.
            if ((error == ELOOP || error == ENOTDIR) && i + 1 == parts.size()) *how = Opened::NotAFolder;
            return Folder();
        }
        if (tessiva::isOtherFileSystem(next.fd(), m_device)) {
            // A mount at the folder or on the way: what was asked for lies on it.
            *how = Opened::OtherFileSystem;
            return Folder();
        }
        current = std::move(next);
    }
    if (current.isOpen()) *how = Opened::Folder;
    return current;
}

Folder Tree::makeDirs(const fs::path& dir) const {
    std::vector<std::string> parts;
    if (!m_valid || !relativeParts(dir, &parts)) return Folder();
    Folder current = m_rootFolder.duplicate();
    for (const std::string& part : parts) {
        if (!current.isOpen()) break;
        mkdirat(current.fd(), part.c_str(), 0777);  // an existing one is opened below
        current = current.child(part, m_device);
    }
    return current;
}

bool Tree::removeEntry(const fs::path& path) const {
    const fs::path entry = withoutTrailingSeparator(path);
    if (!isSafe(entry) || isInUse(entry)) return false;
    Opened how;
    const Folder dir = openDir(entry.parent_path(), &how);
    if (!dir.isOpen()) return how == Opened::Missing;  // no folder on the way: the entry is not there either
    const std::string name = entry.filename().string();
    struct stat info;
    if (!dir.stat(name, &info)) return errno == ENOENT;
    // By name in its open folder: a link is deleted itself, never its target.
    return unlinkat(dir.fd(), name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) == 0;
}

bool Tree::walkContent(int dirFd, const fs::path& dir, std::vector<fs::path>* failed, const RemovalHooks& hooks) const {
    Removal removal{this, &hooks, failed};
    tessiva::FolderRemoval walk(&Removal::report, &removal);
    walk.setFilter(&Removal::filter, &removal);
    walk.setRemovesReadOnlyFiles(true);
    walk.removeContent(dirFd, tessiva::nativeToWide(withoutTrailingSeparator(dir).string()));
    return removal.ok;
}

bool Tree::removeContent(const fs::path& dir, std::vector<fs::path>* failed, const RemovalHooks& hooks) const {
    std::vector<fs::path> local;
    if (failed == nullptr) failed = &local;
    // openDir walks down from the root itself: a link on the way refuses, a
    // mount on the way is reported.
    Opened how;
    Folder folder = openDir(dir, &how);
    switch (how) {
    case Opened::Folder: return walkContent(folder.release(), dir, failed, hooks);  // the walk closes it
    case Opened::Missing:
    case Opened::NotAFolder: return true;  // nothing below it
    case Opened::OtherFileSystem:
        // A mount is left alone, and reported as not deleted.
        failed->push_back(withoutTrailingSeparator(dir));
        return false;
    case Opened::Refused: break;
    }
    return false;
}

bool Tree::removeTree(const fs::path& dir, std::vector<fs::path>* failed, const RemovalHooks& hooks) const {
    std::vector<fs::path> local;
    if (failed == nullptr) failed = &local;
    const std::size_t before = failed->size();
    const bool ok = removeContent(dir, failed, hooks);
    if (hooks.stopped && hooks.stopped()) return false;
    // A folder that still holds an entry that failed is not listed itself.
    if (failed->size() != before) return false;
    if (removeEntry(dir)) return ok;
    failed->push_back(withoutTrailingSeparator(dir));
    return false;
}

bool Tree::copyFile(int sourceDirFd, const std::string& name, const fs::path& target) const {
    const fs::path entry = withoutTrailingSeparator(target);
    if (!entry.has_filename() || isInUse(entry)) return false;
    const int in = openRegularFileAt(sourceDirFd, name);
    if (in < 0) return false;
    struct stat info;
    bool ok = fstat(in, &info) == 0;
    // makeDirs walks down from the root: a link or a mount on the way refuses.
    const Folder dir = ok ? makeDirs(entry.parent_path()) : Folder();
    ok = ok && dir.isOpen() && replaceFileAt(dir.fd(), entry.filename().string(), in, info.st_mode & 07777);
    close(in);
    return ok;
}

bool Tree::copyTree(const Folder& source, const fs::path& targetDir, std::vector<fs::path>* failed) const {
    if (!source.isOpen()) return false;
    bool ok = true;
    // Entry paths relative to the source: the walk starts from an empty path.
    const bool walked = FolderWalk::walk(source.duplicate(), fs::path(), [&](const WalkEntry& entry) {
        if (entry.kind == WalkEntry::Kind::Folder) return true;
        if (entry.kind != WalkEntry::Kind::File || !S_ISREG(entry.info.st_mode)) return false;
        const fs::path target = targetDir / entry.path;
        if (!copyFile(entry.parentFd, entry.name, target)) {
            ok = false;
            if (failed) failed->push_back(target);
        }
        return false;
    });
    return walked && ok;
}

}  // namespace sorvel
