// The single-instance lock and the start-up guard built on it.
#include "PlatformTestSupport.h"
#include "startup/SingleInstanceGuard.h"
#include "platform/InstanceLock.h"
#include "testsupport/PrivateTmp.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::InstanceLockResult;
using platformtest::Child;
using platformtest::ChildOptions;
using platformtest::str;

namespace {

// The helper's exit code for `mode` in the current environment ("lock": 0
// acquired, 1 already exists, 2 failed; "guard": 0 when Acquire says true).
int lockHelper(const char* mode, const QString& name) {
    Child child;
    ChildOptions options;
    options.argv = {ZN_PLATFORM_TEST_HELPER, mode, str(name)};
    if (!child.start(options)) return -1;
    return child.exitCode();
}

// The variables that choose the runtime folder, put back as they were when the
// object goes.
class SavedEnvironment {
public:
    SavedEnvironment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            m_values.emplace_back(value != nullptr, value ? value : "");
        }
    }
    ~SavedEnvironment() {
        for (std::size_t i = 0; i < m_values.size(); ++i) {
            if (m_values[i].first)
                ::setenv(kNames[i], m_values[i].second.c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[] = {"XDG_RUNTIME_DIR", "XDG_STATE_HOME", "HOME"};
    std::vector<std::pair<bool, std::string>> m_values;
};

// A folder of another user (nobody), as he would make it.
void makeOthersFolder(const QString& path, mode_t mode) {
    ASSERT_TRUE(QDir().mkpath(path)) << str(path);
    ASSERT_EQ(::chmod(str(path).c_str(), mode), 0) << str(path);
    ASSERT_EQ(::chown(str(path).c_str(), 65534, 65534), 0) << str(path);
}

bool isEmptyFolder(const QString& path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty();
}

// Every test works in a runtime folder of its own, with a home of its own.
class InstanceLockFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", str(m_dir.path()).c_str(), 1);
        ::setenv("HOME", str(m_home.path()).c_str(), 1);
        ::unsetenv("XDG_STATE_HOME");
    }
    // The folder in the home that stands in for a runtime folder.
    QString homeFolder() const { return m_home.path() + QStringLiteral("/.local/state/corvane"); }

    SavedEnvironment m_saved;
    QTemporaryDir m_dir;
    QTemporaryDir m_home;
};

TEST_F(InstanceLockFixture, TheLockFileLivesInTheRuntimeFolder) {
    EXPECT_EQ(platform::runtimeDir(), m_dir.path());
    EXPECT_EQ(platform::instanceLockPath(QStringLiteral("Corvane")), m_dir.path() + QStringLiteral("/Corvane.lock"));
    EXPECT_EQ(platform::instanceLockPath(QStringLiteral("a/../b")), m_dir.path() + QStringLiteral("/a_.._b.lock"));
    EXPECT_TRUE(platform::instanceLockPath(QString()).isEmpty());

    // Without a usable session folder: a private folder of ours in the home.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/run"}) {
        if (value)
            ::setenv("XDG_RUNTIME_DIR", value, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(str(platform::runtimeDir()), str(homeFolder())) << (value ? value : "(unset)");
        struct stat info {};
        ASSERT_EQ(::lstat(str(homeFolder()).c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 077, 0u);
    }
}

// $XDG_RUNTIME_DIR counts only when it is a folder of ours that no one else
// may write to: whoever controls it would hold our locks and the updater's
// socket. Otherwise the folder in the home is used.
TEST_F(InstanceLockFixture, ARuntimeFolderOthersControlIsNotUsed) {
    const struct {
        const char* what;
        const char* name;  // under the fixture's folder
        int kind;          // 0 folder, 1 file, 2 link to a private folder of ours, 3 nothing
        mode_t mode;
        uid_t owner;
        bool used;
    } cases[] = {
        {"our folder, 0700", "ours", 0, 0700, ::geteuid(), true},
        {"our folder, 0755", "readable", 0, 0755, ::geteuid(), true},
        {"owned by another user", "theirs", 0, 0700, 65534, false},
        {"group-writable", "group", 0, 0770, ::geteuid(), false},
        {"world-writable", "world", 0, 0777, ::geteuid(), false},
        {"world-writable and sticky", "sticky", 0, 01777, ::geteuid(), false},
        {"a file", "file", 1, 0600, ::geteuid(), false},
        {"a link to a folder of ours", "link", 2, 0700, ::geteuid(), false},
        {"missing (it is not made)", "missing", 3, 0, ::geteuid(), false},
    };
    const QString privateFolder = m_dir.path() + QStringLiteral("/private");
    ASSERT_TRUE(QDir().mkpath(privateFolder));
    ASSERT_EQ(::chmod(str(privateFolder).c_str(), 0700), 0);
    for (const auto& c : cases) {
        const QString path = m_dir.path() + QLatin1Char('/') + QLatin1String(c.name);
        if (c.kind == 0) {
            ASSERT_TRUE(QDir().mkpath(path)) << c.what;
        } else if (c.kind == 1) {
            ASSERT_TRUE(platformtest::writeFile(path, "x")) << c.what;
        } else if (c.kind == 2) {
            ASSERT_TRUE(QFile::link(privateFolder, path)) << c.what;
        }
        if (c.owner != ::geteuid() && ::geteuid() != 0) continue;  // only root can give a folder away
        if (c.kind <= 1) {
            ASSERT_EQ(::chmod(str(path).c_str(), c.mode), 0) << c.what;
            ASSERT_EQ(::chown(str(path).c_str(), c.owner, static_cast<gid_t>(-1)), 0) << c.what;
        }
        ::setenv("XDG_RUNTIME_DIR", str(path).c_str(), 1);
        EXPECT_EQ(str(platform::runtimeDir()), str(c.used ? path : homeFolder())) << c.what;
        EXPECT_EQ(str(platform::instanceLockPath(QStringLiteral("Corvane"))),
                  str((c.used ? path : homeFolder()) + QStringLiteral("/Corvane.lock")))
            << c.what;
    }
}

// A folder of ours is not enough: every folder on the way to it must be one
// in which no other user can rename it away and put his own in its place, or
// he could make two starts choose different folders. A sticky folder keeps
// what is ours; a link on the way is not followed.
TEST_F(InstanceLockFixture, ARuntimeFolderWhereOthersCanReplaceItIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder away";
    const struct {
        const char* what;
        mode_t parentMode;
        uid_t parentOwner;
        const char* through;  // how XDG_RUNTIME_DIR reaches the folder from the parent
        bool used;
    } cases[] = {
        {"in a folder of ours, 0755", 0755, ::geteuid(), "/run", true},
        {"in a sticky folder of ours, 01777", 01777, ::geteuid(), "/run", true},
        {"in a folder others may write to", 0777, ::geteuid(), "/run", false},
        {"in a folder the group may write to", 0775, ::geteuid(), "/run", false},
        {"in another user's folder", 0755, 65534, "/run", false},
        {"in another user's sticky folder", 01777, 65534, "/run", false},
        {"through a link to the folder above", 0755, ::geteuid(), "-link/run", false},
        {"through \"..\"", 0755, ::geteuid(), "/../parent/run", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir scratch;
        const QString parent = scratch.path() + QStringLiteral("/parent");
        ASSERT_TRUE(QDir().mkpath(parent + QStringLiteral("/run")));
        ASSERT_EQ(::chmod(str(parent + QStringLiteral("/run")).c_str(), 0700), 0);
        ASSERT_TRUE(QFile::link(parent, parent + QStringLiteral("-link")));
        ASSERT_EQ(::chmod(str(parent).c_str(), c.parentMode), 0);
        ASSERT_EQ(::chown(str(parent).c_str(), c.parentOwner, static_cast<gid_t>(-1)), 0);
        const QString runtime = parent + QLatin1String(c.through);
        ::setenv("XDG_RUNTIME_DIR", str(runtime).c_str(), 1);

        EXPECT_EQ(str(platform::runtimeDir()), str(c.used ? runtime : homeFolder()));
        int held = -1;
        ASSERT_EQ(platform::acquireInstanceLock(QStringLiteral("Corvane"), &held), InstanceLockResult::Acquired);
        EXPECT_EQ(QFileInfo::exists(parent + QStringLiteral("/run/Corvane.lock")), c.used);
        EXPECT_EQ(lockHelper("lock", QStringLiteral("Corvane")), 1);
        ::close(held);
    }
}

// The test hook: moves the chosen folder to <path>-held and puts another
// user's folder, open to all, in its place.
void swapInAnotherFolder(const QString& path) {
    ::rename(str(path).c_str(), str(path + QStringLiteral("-held")).c_str());
    makeOthersFolder(path, 0777);
}

// The folder is chosen and checked once, then held: a folder put in its
// place right after it was opened gets nothing, the lock file lies in the
// held one.
TEST_F(InstanceLockFixture, TheLockFileLandsInTheFolderThatWasChecked) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder away";
    for (const bool session : {true, false}) {
        SCOPED_TRACE(session ? "XDG_RUNTIME_DIR" : "the folder in the home");
        const QString runtime = m_dir.path() + QStringLiteral("/run");
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_EQ(::chmod(str(runtime).c_str(), 0700), 0);
        if (session)
            ::setenv("XDG_RUNTIME_DIR", str(runtime).c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        const QString chosen = session ? runtime : homeFolder();
        ASSERT_EQ(str(platform::runtimeDir()), str(chosen));

        platform::setRuntimeFolderOpenedHook(&swapInAnotherFolder);
        int held = -1;
        const InstanceLockResult result = platform::acquireInstanceLock(QStringLiteral("Corvane"), &held);
        platform::setRuntimeFolderOpenedHook(nullptr);
        EXPECT_EQ(result, InstanceLockResult::Acquired);
        EXPECT_TRUE(QFileInfo::exists(chosen + QStringLiteral("-held/Corvane.lock")));
        EXPECT_TRUE(isEmptyFolder(chosen));
        ::close(held);
        ASSERT_TRUE(QDir(chosen).removeRecursively());
        ASSERT_TRUE(QDir(chosen + QStringLiteral("-held")).removeRecursively());
    }
}

TEST_F(InstanceLockFixture, ASecondHolderFindsTheLockTaken) {
    int first = -1;
    ASSERT_EQ(platform::acquireInstanceLock(QStringLiteral("Corvane"), &first), InstanceLockResult::Acquired);
    ASSERT_GE(first, 0);
    EXPECT_TRUE(::fcntl(first, F_GETFD) & FD_CLOEXEC);

    // Again in this process, as with a named mutex made twice.
    int again = 7;
    EXPECT_EQ(platform::acquireInstanceLock(QStringLiteral("Corvane"), &again), InstanceLockResult::AlreadyExists);
    EXPECT_EQ(again, -1);
    // In another process, through the lock and through the start-up guard.
    EXPECT_EQ(lockHelper("lock", QStringLiteral("Corvane")), 1);
    EXPECT_EQ(lockHelper("guard", QStringLiteral("Corvane")), 1);
    // Other names are other locks.
    EXPECT_EQ(lockHelper("lock", QStringLiteral("Velkin")), 0);

    ::close(first);
    EXPECT_EQ(lockHelper("lock", QStringLiteral("Corvane")), 0);
}

// A lock that cannot be made at all is no reason to stop: the guard lets the
// program start as the first instance.
TEST_F(InstanceLockFixture, ALockThatCannotBeMadeStartsAsTheFirstInstance) {
    const QString elsewhere = m_dir.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(platformtest::writeFile(elsewhere, "keep"));
    const QString runtime = m_dir.path() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(runtime + QStringLiteral("/Folder.lock")));
    ASSERT_TRUE(QFile::link(elsewhere, runtime + QStringLiteral("/Linked.lock")));

    const struct {
        const char* what;
        QString runtimeDir;
        QString name;
    } cases[] = {
        {"lock file is a folder", runtime, QStringLiteral("Folder")},
        {"lock file is a symbolic link", runtime, QStringLiteral("Linked")},
        {"empty name", runtime, QString()},
    };
    for (const auto& c : cases) {
        ::setenv("XDG_RUNTIME_DIR", str(c.runtimeDir).c_str(), 1);
        int handle = 7;
        EXPECT_EQ(platform::acquireInstanceLock(c.name, &handle), InstanceLockResult::Failed) << c.what;
        EXPECT_EQ(handle, -1) << c.what;
        CSingleInstanceGuard guard;
        EXPECT_TRUE(guard.Acquire(c.name)) << c.what;
    }
    // The link's target was neither followed nor changed.
    EXPECT_EQ(platformtest::readFile(elsewhere), QByteArray("keep"));
}

// Release forgets the handle only: the lock stays held until the process ends.
TEST_F(InstanceLockFixture, ReleaseKeepsTheLockHeld) {
    CSingleInstanceGuard guard;
    ASSERT_TRUE(guard.Acquire(QStringLiteral("Released")));
    EXPECT_TRUE(guard.Release());
    EXPECT_EQ(lockHelper("lock", QStringLiteral("Released")), 1);
}

// A program started detached by the holder does not inherit the lock: once the
// holder has died, however it died, the next start is the first instance again
// although that program still runs.
TEST_F(InstanceLockFixture, TheLockGoesWithTheHolderAndIsNotInherited) {
    Child holder;
    ChildOptions options;
    options.argv = {ZN_PLATFORM_TEST_HELPER, "hold", "Held", "/bin/sleep", "300"};
    options.pipeStdout = true;
    ASSERT_TRUE(holder.start(options));
    const std::string line = holder.readStdoutLine();
    ASSERT_EQ(line.rfind("child ", 0), 0u) << line;
    const pid_t detached = static_cast<pid_t>(std::stol(line.substr(6)));
    ASSERT_GT(detached, 0);
    struct KillAtEnd {
        pid_t pid;
        ~KillAtEnd() { ::kill(pid, SIGKILL); }
    } killAtEnd{detached};

    EXPECT_EQ(lockHelper("lock", QStringLiteral("Held")), 1);
    // The detached program holds no descriptor of the lock file.
    const QString lockFile = platform::instanceLockPath(QStringLiteral("Held"));
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(detached));
    ASSERT_TRUE(fds.exists());
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        EXPECT_NE(QFile::symLinkTarget(fds.filePath(fd)), lockFile);

    ::kill(holder.pid(), SIGKILL);
    ASSERT_TRUE(holder.killedBy(SIGKILL));
    EXPECT_EQ(::kill(detached, 0), 0);
    EXPECT_EQ(lockHelper("lock", QStringLiteral("Held")), 0);
}

// Runs the current test again in a mount namespace with a /tmp of its own,
// where it may let another user take names in /tmp without touching the
// machine's.
void rerunWithOwnTmp() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QByteArray log;
    const int code = platformtest::rerunInNamespaces(
        {"--mount", "--propagation", "private"},
        testsupport::privateTmpSetup(str(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")))),
        std::string(test->test_suite_name()) + "." + test->name(), &log);
    if (code == -2) GTEST_SKIP() << "no mount namespace with a /tmp of its own can be made here";
    EXPECT_EQ(code, 0) << log.constData();
    EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.constData();
}

// Without a session folder the folder in the user's home is used, whatever
// /tmp holds: free, or our name there taken by another user (a folder, or a
// link). The locks keep a second instance out, Corvane's and the updater's
// alike, and nothing is made in /tmp.
TEST(InstanceLockInAPrivateTmp, TheHomeFolderIsUsedWhateverTmpHolds) {
    if (!platformtest::inNamespaces()) return rerunWithOwnTmp();
    // Here /tmp is our own empty tmpfs.
    const QString tmpName = QStringLiteral("/tmp/corvane-%1").arg(::getuid());
    ASSERT_FALSE(QFileInfo::exists(tmpName));
    ::unsetenv("XDG_RUNTIME_DIR");
    QTemporaryDir scratch;
    const QString ours = scratch.path() + QStringLiteral("/ours");
    ASSERT_TRUE(QDir().mkpath(ours));
    ASSERT_EQ(::chmod(str(ours).c_str(), 0700), 0);

    enum class InTmp { Nothing, OtherUsersFolder, LinkToOurFolder, DanglingLink };
    const struct {
        const char* what;
        InTmp inTmp;
        bool stateHomeSet;
    } cases[] = {
        {"nothing, ~/.local/state", InTmp::Nothing, false},
        {"nothing, $XDG_STATE_HOME", InTmp::Nothing, true},
        {"another user's folder, ~/.local/state", InTmp::OtherUsersFolder, false},
        {"another user's folder, $XDG_STATE_HOME", InTmp::OtherUsersFolder, true},
        {"a link to a folder of ours", InTmp::LinkToOurFolder, false},
        {"a link to nowhere", InTmp::DanglingLink, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir home;
        const QString tmpHome = home.path() + QStringLiteral("/user");
        ::setenv("HOME", str(tmpHome).c_str(), 1);
        const QString stateHome = home.path() + QStringLiteral("/state/of/the/user");
        if (c.stateHomeSet)
            ::setenv("XDG_STATE_HOME", str(stateHome).c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        switch (c.inTmp) {
        case InTmp::Nothing: break;
        case InTmp::OtherUsersFolder: makeOthersFolder(tmpName, 0700); break;
        case InTmp::LinkToOurFolder: ASSERT_TRUE(QFile::link(ours, tmpName)); break;
        case InTmp::DanglingLink: ASSERT_TRUE(QFile::link(ours + QStringLiteral("/missing"), tmpName)); break;
        }

        const QString expected =
            (c.stateHomeSet ? stateHome : tmpHome + QStringLiteral("/.local/state")) + QStringLiteral("/corvane");
        EXPECT_EQ(str(platform::runtimeDir()), str(expected));
        struct stat info {};
        ASSERT_EQ(::lstat(str(expected).c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(info.st_mode & 07777, 0700u);

        // Corvane's lock and the updater's: a second holder finds each taken.
        for (const QString& name : {QStringLiteral("Corvane"), QStringLiteral("Velkin-0123456789abcdef")}) {
            int held = -1;
            ASSERT_EQ(platform::acquireInstanceLock(name, &held), InstanceLockResult::Acquired) << str(name);
            EXPECT_EQ(str(platform::instanceLockPath(name)), str(expected + QLatin1Char('/') + name + ".lock"));
            EXPECT_EQ(lockHelper("lock", name), 1) << str(name);
            EXPECT_EQ(lockHelper("guard", name), 1) << str(name);
            ::close(held);
            EXPECT_EQ(lockHelper("lock", name), 0) << str(name);
        }
        // Nothing was made in /tmp, through the link or in the other user's folder.
        EXPECT_TRUE(isEmptyFolder(ours));
        switch (c.inTmp) {
        case InTmp::Nothing: EXPECT_FALSE(QFileInfo::exists(tmpName)); break;
        case InTmp::OtherUsersFolder:
            EXPECT_TRUE(isEmptyFolder(tmpName));
            ASSERT_TRUE(QDir().rmdir(tmpName));
            break;
        case InTmp::LinkToOurFolder:
        case InTmp::DanglingLink: ASSERT_TRUE(QFile::remove(tmpName)); break;
        }
    }
}

// Whatever another user does in a shared folder between two starts of ours,
// both starts choose the same folder: the second finds the lock taken, also
// through Corvane's guard. The first start always gets a lock, since the home
// is usable.
TEST(InstanceLockInAPrivateTmp, AnotherUsersActionsLetNoSecondStartIn) {
    if (!platformtest::inNamespaces()) return rerunWithOwnTmp();
    const QString tmpName = QStringLiteral("/tmp/corvane-%1").arg(::getuid());
    QString scratch;  // a fresh folder of the row's own
    const auto takeTmpName = [&] { makeOthersFolder(tmpName, 0700); };
    const auto releaseTmpName = [&] { QDir(tmpName).removeRecursively(); };
    const struct {
        const char* what;
        std::function<void()> before;   // the other user, before our first start
        std::function<void()> between;  // the other user, between our two starts
    } cases[] = {
        {"our name in /tmp taken, then given up", takeTmpName, releaseTmpName},
        {"$XDG_STATE_HOME another user's, our folder in it moved away",
         [&] {
             makeOthersFolder(scratch + QStringLiteral("/state"), 0755);
             ::setenv("XDG_STATE_HOME", str(scratch + QStringLiteral("/state")).c_str(), 1);
             takeTmpName();
         },
         [&] {
             ::rename(str(scratch + QStringLiteral("/state/corvane")).c_str(),
                      str(scratch + QStringLiteral("/state/moved")).c_str());
             releaseTmpName();
         }},
        {"$XDG_STATE_HOME that cannot be made",
         [&] {
             ASSERT_TRUE(platformtest::writeFile(scratch + QStringLiteral("/file"), "x"));
             ::setenv("XDG_STATE_HOME", str(scratch + QStringLiteral("/file/state")).c_str(), 1);
             takeTmpName();
         },
         releaseTmpName},
        {"$XDG_RUNTIME_DIR in a folder others may write to, moved away",
         [&] {
             makeOthersFolder(scratch + QStringLiteral("/shared"), 0777);
             ASSERT_TRUE(QDir().mkpath(scratch + QStringLiteral("/shared/run")));
             ASSERT_EQ(::chmod(str(scratch + QStringLiteral("/shared/run")).c_str(), 0700), 0);
             ::setenv("XDG_RUNTIME_DIR", str(scratch + QStringLiteral("/shared/run")).c_str(), 1);
         },
         [&] {
             ::rename(str(scratch + QStringLiteral("/shared/run")).c_str(),
                      str(scratch + QStringLiteral("/shared/moved")).c_str());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir rowFolder;
        scratch = rowFolder.path();
        const QString home = scratch + QStringLiteral("/home");
        ::setenv("HOME", str(home).c_str(), 1);
        ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("XDG_RUNTIME_DIR");
        c.before();

        int first = -1;
        EXPECT_EQ(platform::acquireInstanceLock(QStringLiteral("Corvane"), &first), InstanceLockResult::Acquired);
        c.between();
        EXPECT_EQ(lockHelper("lock", QStringLiteral("Corvane")), 1);
        EXPECT_EQ(lockHelper("guard", QStringLiteral("Corvane")), 1);
        EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/.local/state/corvane/Corvane.lock")));
        if (first >= 0) ::close(first);
        releaseTmpName();
    }
}

// Only without a usable home does the program fall back to its folder in the
// shared /tmp. Another user who takes that name first leaves it without a
// lock, and it then starts as the first instance.
TEST(InstanceLockInAPrivateTmp, TmpIsTheLastResort) {
    if (!platformtest::inNamespaces()) return rerunWithOwnTmp();
    const QString tmpName = QStringLiteral("/tmp/corvane-%1").arg(::getuid());
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_STATE_HOME");
    QTemporaryDir home;
    ::setenv("HOME", str(home.path()).c_str(), 1);
    const QString homeFolder = home.path() + QStringLiteral("/.local/state/corvane");
    ASSERT_TRUE(QDir().mkpath(homeFolder));
    ASSERT_EQ(::chmod(str(homeFolder).c_str(), 0777), 0);

    EXPECT_EQ(str(platform::runtimeDir()), str(tmpName));
    int held = -1;
    ASSERT_EQ(platform::acquireInstanceLock(QStringLiteral("Corvane"), &held), InstanceLockResult::Acquired);
    EXPECT_EQ(lockHelper("guard", QStringLiteral("Corvane")), 1);
    ::close(held);
    ASSERT_TRUE(QDir(tmpName).removeRecursively());

    makeOthersFolder(tmpName, 0700);
    EXPECT_EQ(str(platform::runtimeDir()), std::string());
    int handle = 7;
    EXPECT_EQ(platform::acquireInstanceLock(QStringLiteral("Corvane"), &handle), InstanceLockResult::Failed);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(lockHelper("guard", QStringLiteral("Corvane")), 0);
    EXPECT_TRUE(isEmptyFolder(tmpName));
}

}  // namespace
