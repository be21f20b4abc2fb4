#pragma once
// Shared helpers of the engine tests: the engine library from the application
// folder, a demo tree in a temporary folder, and a recorder for callbacks.
#include <gtest/gtest.h>

#include <QLibrary>
#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SorvelInterface.h"
#include "Tessiva/walk/FolderRemoval.h"
#include "Tessiva/walk/NativePath.h"
#include "platform/Programs.h"

namespace enginetest {

namespace fs = std::filesystem;

// The engine library of the build, loaded once.
struct Engine {
    PFN_CreateFixItuensMgr createFixMgr = nullptr;
    PFN_CreateItunesUserDataMgr createUserDataMgr = nullptr;

    static Engine& get() {
        static Engine engine;
        return engine;
    }

private:
    Engine() {
        platform::setApplicationDir(QStringLiteral(ZN_APP_DIR));
        QLibrary library(platform::libraryPath(QStringLiteral("Sorvel.dll")));
        if (!library.load()) return;
        createFixMgr = reinterpret_cast<PFN_CreateFixItuensMgr>(library.resolve("CreateFixItuensMgr"));
        createUserDataMgr = reinterpret_cast<PFN_CreateItunesUserDataMgr>(library.resolve("CreateItunesUserDataMgr"));
    }
};

// Files of any path length: a path past 4096 bytes cannot be handed to the
// system whole, so these go from folder to folder by name (openat), as the
// engine does, and a test sees every file the engine may have touched.

// The folder that holds `path`, opened name by name from "/" without following
// a link on the way (made on the way when `make`); -1 when it cannot be
// reached.
inline int openParentFolder(const fs::path& path, bool make) {
    int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const fs::path parent = path.parent_path();
    for (const fs::path& part : parent.relative_path()) {
        if (fd < 0) break;
        if (part.empty()) continue;
        if (make) mkdirat(fd, part.c_str(), 0777);
        const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return fd;
}

inline std::string readFile(const fs::path& path) {
    std::string text;
    const int dir = openParentFolder(path, false);
    const int fd = dir < 0 ? -1 : openat(dir, path.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) close(dir);
    if (fd < 0) return text;
    char buffer[64 * 1024];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return text;
}

// Writes `text` as the file `path` anew, making the folders on the way.
inline void writeFile(const fs::path& path, const std::string& text) {
    const int dir = openParentFolder(path, true);
    const int fd =
        dir < 0 ? -1
                : openat(dir, path.filename().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (dir >= 0) close(dir);
    ASSERT_GE(fd, 0) << "cannot write " << path.string().substr(0, 200);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

// An entry (a link as a link) is at `path`.
inline bool entryExists(const fs::path& path) {
    const int dir = openParentFolder(path, false);
    struct stat info;
    const bool found = dir >= 0 && fstatat(dir, path.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (dir >= 0) close(dir);
    return found;
}

inline std::vector<std::string> readLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A name's bytes as the engine's wide strings carry them (each byte that is
// not valid UTF-8 as U+DC00 + byte), and back.
inline std::wstring wide(const fs::path& path) { return tessiva::nativeToWide(path.string()); }

inline std::string narrow(const std::wstring& text) { return tessiva::wideToNative(text); }

namespace detail {

// Calls `visit(path, info)` for every entry below the open folder fd (taken),
// folders before their content; links are not followed.
inline void forEachBelow(int fd, const fs::path& path,
                         const std::function<void(const fs::path&, const struct stat&)>& visit) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    std::vector<std::string> names;
    while (const struct dirent* entry = readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    for (const std::string& name : names) {
        struct stat info;
        if (fstatat(dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        visit(path / name, info);
        if (S_ISDIR(info.st_mode)) {
            const int child = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) forEachBelow(child, path / name, visit);
        }
    }
    closedir(dir);
}

}  // namespace detail

// Every entry below `dir`, reached by name from open folders (any depth).
inline void forEachBelow(const fs::path& dir, const std::function<void(const fs::path&, const struct stat&)>& visit) {
    const int parent = openParentFolder(dir, false);
    const int fd =
        parent < 0 ? -1 : openat(parent, dir.filename().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (parent >= 0) close(parent);
    if (fd >= 0) detail::forEachBelow(fd, dir, visit);
}

// Every file (and link) below `dir` with its size, links as links (-1).
inline std::map<std::string, std::int64_t> snapshot(const fs::path& dir) {
    std::map<std::string, std::int64_t> files;
    forEachBelow(dir, [&files](const fs::path& path, const struct stat& info) {
        if (S_ISREG(info.st_mode))
            files[path.string()] = static_cast<std::int64_t>(info.st_size);
        else if (S_ISLNK(info.st_mode))
            files[path.string()] = -1;
    });
    return files;
}

inline std::int64_t bytesBelow(const fs::path& dir) {
    std::int64_t total = 0;
    for (const auto& [path, size] : snapshot(dir))
        if (size > 0) total += size;
    return total;
}

// Deletes `dir` with everything below it, at any depth (the core library's
// walk).
inline void removeAll(const fs::path& dir) {
    const int parent = openParentFolder(dir, false);
    if (parent < 0) return;
    const int fd = openat(parent, dir.filename().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        tessiva::FolderRemoval walk(nullptr, nullptr);
        walk.setRemovesReadOnlyFiles(true);
        walk.removeContent(fd, wide(dir));
    }
    unlinkat(parent, dir.filename().c_str(), fd >= 0 ? AT_REMOVEDIR : 0);
    close(parent);
}

// A path below `base` longer than the system takes whole (4096 bytes): `levels`
// folders of 250-byte names, then `name`.
inline fs::path deepPath(const fs::path& base, const std::string& name, int levels = 18) {
    fs::path path = base;
    for (int level = 0; level < levels; ++level) path /= std::string(246, 'd') + "-" + std::to_string(100 + level);
    return path / name;
}

// A temporary folder with a demo tree made by scripts/make-demo-tree, given to
// the engine as its root for the test's lifetime.
class TempTree {
public:
    explicit TempTree(const std::string& options = std::string()) {
        char pattern[] = "/tmp/sorvel-test-XXXXXX";
        m_base = mkdtemp(pattern);
        m_root = m_base / "root";
        const std::string command = std::string("'") + ZN_SOURCE_DIR + "/scripts/make-demo-tree' '" + m_root.string() +
                                    "' " + options + " >/dev/null";
        m_ok = std::system(command.c_str()) == 0;
        setenv("SORVEL_ROOT", m_root.c_str(), 1);
        unsetenv("SORVEL_SCRIPT");
        unsetenv("SORVEL_CALL_LOG");
    }
    ~TempTree() {
        unsetenv("SORVEL_ROOT");
        removeAll(m_base);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    bool ok() const { return m_ok; }
    const fs::path& base() const { return m_base; }
    const fs::path& root() const { return m_root; }
    fs::path programFiles() const { return m_root / "Program Files"; }
    fs::path cache() const { return m_root / "Installer Cache"; }
    fs::path userData() const { return m_root / "User Data"; }

    // The installer folder matching the tree, made beside it as `name`.
    fs::path makeInstaller(const std::string& options = std::string(), const std::string& name = "iTunesSetup") const {
        const fs::path dir = m_base / name;
        const std::string command = std::string("'") + ZN_SOURCE_DIR +
                                    "/scripts/make-demo-tree' --force --installer '" + dir.string() + "' " + options +
                                    " >/dev/null";
        return std::system(command.c_str()) == 0 ? dir : fs::path();
    }

private:
    fs::path m_base;
    fs::path m_root;
    bool m_ok = false;
};

// Collects the callbacks of one operation with copies of their records.
template <typename Record>
class Recorder {
public:
    struct Event {
        int state = 0;
        bool hasRecord = false;
        Record record;
        std::thread::id thread;
    };

    explicit Recorder(int finalState) : m_finalState(finalState) {}

    static void callback(void* context, int state, void* result) {
        auto* self = static_cast<Recorder*>(context);
        Event event;
        event.state = state;
        event.hasRecord = result != nullptr;
        if (result) event.record = *static_cast<Record*>(result);
        event.thread = std::this_thread::get_id();
        if (self->onEvent) self->onEvent(event);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_events.push_back(event);
        if (state == self->m_finalState) ++self->m_finals;
        self->m_changed.notify_all();
    }

    // Waits until the final state arrived (a deadline so that a fault fails
    // the test instead of hanging it).
    bool waitFinal() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_finals > 0; });
    }

    // Waits until at least `count` callbacks arrived.
    bool waitCount(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_events.size() >= count; });
    }

    std::vector<Event> events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    std::vector<Event> eventsOf(int state) {
        std::vector<Event> result;
        for (const Event& event : events())
            if (event.state == state) result.push_back(event);
        return result;
    }

    std::vector<int> states() {
        std::vector<int> result;
        for (const Event& event : events()) result.push_back(event.state);
        return result;
    }

    Event last() { return events().back(); }

    // Runs on the engine's thread for every callback, before it is recorded.
    std::function<void(const Event&)> onEvent;

private:
    int m_finalState;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
    int m_finals = 0;
};

// Sets a stop flag as the engine's reader expects (the flag is read while
// the engine works).
inline void requestStop(bool* flag) { __atomic_store_n(flag, true, __ATOMIC_RELEASE); }

}  // namespace enginetest
