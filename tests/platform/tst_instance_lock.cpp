// The single-instance lock and the runtime folder it lies in: which folder a
// start chooses, the walk to it, the user's own private group, the lock file
// and the updater's socket beside it.
#include "PlatformTestSupport.h"
#include "PlatformTestHooks.h"
#include "SteadyPath.h"
#include "platform/InstanceLock.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PrivateTmp.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using platform::InstanceLockResult;
using platformtest::Child;
using platformtest::ChildOptions;
using platformtest::str;

namespace {

using platformtest::lockHelper;
using platformtest::SavedEnvironment;

// A start of the helper as the account `user` (null: as we are) with the
// home `home`, without a session folder or a state home of its own.
ChildOptions startAs(const char* user, const QString& home, const std::vector<std::string>& arguments) {
    ChildOptions options;
    options.argv = {ZN_PLATFORM_TEST_HELPER};
    if (user) options.argv.insert(options.argv.end(), {"as", user});
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.setEnv = {{"HOME", str(home)}};
    options.unsetEnv = {"XDG_RUNTIME_DIR", "XDG_STATE_HOME"};
    return options;
}

// The exit code of the helper started so.
int exitCodeAs(const char* user, const QString& home, const std::vector<std::string>& arguments) {
    Child child;
    return child.start(startAs(user, home, arguments)) ? child.exitCode() : -1;
}

// Starts a holder of the lock "Corvane" (the helper's "hold") as `user`;
// true once it holds the lock. It holds it until the child goes.
bool holdCorvane(Child* holder, const char* user, const QString& home) {
    ChildOptions options = startAs(user, home, {"hold", "Corvane", "/bin/true"});
    options.pipeStdout = true;
    return holder->start(options) && holder->readStdoutLine().rfind("child ", 0) == 0;
}

// A folder of another user (nobody), as he would make it.
void makeOthersFolder(const QString& path, mode_t mode) {
    ASSERT_TRUE(QDir().mkpath(path)) << str(path);
    ASSERT_EQ(::chmod(str(path).c_str(), mode), 0) << str(path);
    ASSERT_EQ(::chown(str(path).c_str(), 65534, 65534), 0) << str(path);
}

bool isEmptyFolder(const QString& path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty();
}

// Binds a local socket at `path` and leaves its file there, with `mode`.
bool makeSocketFile(const QString& path, mode_t mode) {
    const std::string native = str(path);
    sockaddr_un address{};
    if (native.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.c_str(), native.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return bound && ::chmod(native.c_str(), mode) == 0;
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
// socket. Otherwise the folder in the home is used. A link of ours (or
// root's) to such a folder leads to it; another user's link is not followed.
TEST_F(InstanceLockFixture, ARuntimeFolderOthersControlIsNotUsed) {
    constexpr gid_t kKeep = static_cast<gid_t>(-1);
    const struct {
        const char* what;
        const char* name;  // under the fixture's folder
        int kind;          // 0 folder, 1 file, 2 link to a private folder of ours, 3 nothing
        mode_t mode;
        uid_t owner;
        gid_t group;
        const char* chosen;  // the folder used, under the fixture's folder; null: the one in the home
    } cases[] = {
        {"our folder, 0700", "ours", 0, 0700, ::geteuid(), kKeep, "ours"},
        {"our folder, 0755", "readable", 0, 0755, ::geteuid(), kKeep, "readable"},
        {"owned by another user", "theirs", 0, 0700, 65534, kKeep, nullptr},
        {"writable by a group that is not ours", "group", 0, 0770, ::geteuid(), 65534, nullptr},
        {"world-writable", "world", 0, 0777, ::geteuid(), kKeep, nullptr},
        {"world-writable and sticky", "sticky", 0, 01777, ::geteuid(), kKeep, nullptr},
        {"a file", "file", 1, 0600, ::geteuid(), kKeep, nullptr},
        {"a link of ours to a folder of ours", "link", 2, 0, ::geteuid(), kKeep, "private"},
        {"another user's link to a folder of ours", "their-link", 2, 0, 65534, kKeep, nullptr},
        {"missing (it is not made)", "missing", 3, 0, ::geteuid(), kKeep, nullptr},
    };
    const QString privateFolder = m_dir.path() + QStringLiteral("/private");
    ASSERT_TRUE(QDir().mkpath(privateFolder));
    ASSERT_EQ(::chmod(str(privateFolder).c_str(), 0700), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = m_dir.path() + QLatin1Char('/') + QLatin1String(c.name);
        if (c.kind == 0) {
            ASSERT_TRUE(QDir().mkpath(path));
        } else if (c.kind == 1) {
            ASSERT_TRUE(platformtest::writeFile(path, "x"));
        } else if (c.kind == 2) {
            ASSERT_TRUE(QFile::link(privateFolder, path));
        }
        // Only root can give a folder away.
        if ((c.owner != ::geteuid() || c.group != kKeep) && ::geteuid() != 0) continue;
        if (c.kind <= 1) {
            ASSERT_EQ(::chmod(str(path).c_str(), c.mode), 0);
        }
        if (c.kind <= 2) {
            ASSERT_EQ(::lchown(str(path).c_str(), c.owner, c.group), 0);
        }
        ::setenv("XDG_RUNTIME_DIR", str(path).c_str(), 1);
        const QString chosen = c.chosen ? m_dir.path() + QLatin1Char('/') + QLatin1String(c.chosen) : homeFolder();
        EXPECT_EQ(str(platform::runtimeDir()), str(chosen));
        EXPECT_EQ(str(platform::instanceLockPath(QStringLiteral("Corvane"))),
                  str(chosen + QStringLiteral("/Corvane.lock")));
    }
}

// The walk to a folder says where it stopped and why, as a log line may show
// it. Links that lead round in a circle are followed no further than the
// kernel would follow them on one path, never for ever.
TEST_F(InstanceLockFixture, TheWalkSaysWhereItStoppedAndWhy) {
    const QString dir = m_dir.path();
    ASSERT_TRUE(QFile::link(QStringLiteral("loop"), dir + QStringLiteral("/loop")));
    ASSERT_TRUE(QFile::link(QStringLiteral("there"), dir + QStringLiteral("/back")));
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/back"), dir + QStringLiteral("/there")));
    ASSERT_TRUE(platformtest::writeFile(dir + QStringLiteral("/file"), "x"));
    const struct {
        const char* what;
        QString path;
        QString refusal;
    } cases[] = {
        {"a link to itself", dir + QStringLiteral("/loop/run"), dir + QStringLiteral("/loop: too many links")},
        {"two links to each other", dir + QStringLiteral("/back/run"), dir + QStringLiteral("/back: too many links")},
        {"a file on the way", dir + QStringLiteral("/file/run"), dir + QStringLiteral("/file: not a folder")},
        {"a relative path", QStringLiteral("relative/run"), QStringLiteral("relative/run: not an absolute path")},
    };
    for (const auto& c : cases) {
        const platform::SteadyFolder folder = platform::openSteadyPath(c.path, false);
        EXPECT_EQ(folder.fd, -1) << c.what;
        if (folder.fd >= 0) ::close(folder.fd);
        EXPECT_EQ(str(folder.refusal), str(c.refusal)) << c.what;
    }
}

// A folder of ours is not enough: every folder on the way to it must be one
// in which no other user can rename it away and put his own in its place, or
// he could make two starts choose different folders. A sticky folder keeps
// what is ours. A link on the way is followed only when no one else can
// change where it leads: it is ours or root's, in such a folder; ".." goes
// back up the way walked, links resolved.
TEST_F(InstanceLockFixture, ARuntimeFolderWhereOthersCanReplaceItIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder away";
    constexpr gid_t kKeep = static_cast<gid_t>(-1);
    const struct {
        const char* what;
        mode_t parentMode;
        uid_t parentOwner;
        gid_t parentGroup;
        // How XDG_RUNTIME_DIR reaches parent/run from the row's folder:
        // links/parent is a link to "../parent".
        const char* through;
        mode_t linksMode;  // of the folder holding the link
        uid_t linkOwner;
        bool used;
    } cases[] = {
        {"in a folder of ours, 0755", 0755, ::geteuid(), kKeep, "/parent/run", 0755, 0, true},
        {"in a sticky folder of ours, 01777", 01777, ::geteuid(), kKeep, "/parent/run", 0755, 0, true},
        {"in a folder others may write to", 0777, ::geteuid(), kKeep, "/parent/run", 0755, 0, false},
        {"in a folder a group not ours may write to", 0775, ::geteuid(), 65534, "/parent/run", 0755, 0, false},
        {"in another user's folder", 0755, 65534, kKeep, "/parent/run", 0755, 0, false},
        {"in another user's sticky folder", 01777, 65534, kKeep, "/parent/run", 0755, 0, false},
        {"through a link of ours", 0755, ::geteuid(), kKeep, "/links/parent/run", 0755, ::geteuid(), true},
        {"through a link of ours in a sticky folder", 0755, ::geteuid(), kKeep, "/links/parent/run", 01777, ::geteuid(),
         true},
        {"through another user's link in a sticky folder", 0755, ::geteuid(), kKeep, "/links/parent/run", 01777, 65534,
         false},
        {"through a link in a folder others may write to", 0755, ::geteuid(), kKeep, "/links/parent/run", 0777,
         ::geteuid(), false},
        {"through a link into a folder others may write to", 0777, ::geteuid(), kKeep, "/links/parent/run", 0755,
         ::geteuid(), false},
        {"through \"..\"", 0755, ::geteuid(), kKeep, "/parent/../parent/run", 0755, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir scratch;
        const QString parent = scratch.path() + QStringLiteral("/parent");
        const QString links = scratch.path() + QStringLiteral("/links");
        ASSERT_TRUE(QDir().mkpath(parent + QStringLiteral("/run")));
        ASSERT_EQ(::chmod(str(parent + QStringLiteral("/run")).c_str(), 0700), 0);
        ASSERT_TRUE(QDir().mkpath(links));
        ASSERT_TRUE(QFile::link(QStringLiteral("../parent"), links + QStringLiteral("/parent")));
        ASSERT_EQ(::lchown(str(links + QStringLiteral("/parent")).c_str(), c.linkOwner, kKeep), 0);
        ASSERT_EQ(::chmod(str(links).c_str(), c.linksMode), 0);
        ASSERT_EQ(::chmod(str(parent).c_str(), c.parentMode), 0);
        ASSERT_EQ(::chown(str(parent).c_str(), c.parentOwner, c.parentGroup), 0);
        const QString runtime = scratch.path() + QLatin1String(c.through);
        ::setenv("XDG_RUNTIME_DIR", str(runtime).c_str(), 1);

        // A folder used is named by its path without links.
        EXPECT_EQ(str(platform::runtimeDir()), str(c.used ? parent + QStringLiteral("/run") : homeFolder()));
        int held = -1;
        ASSERT_EQ(platform::acquireInstanceLock(QStringLiteral("Corvane"), &held), InstanceLockResult::Acquired);
        EXPECT_EQ(QFileInfo::exists(parent + QStringLiteral("/run/Corvane.lock")), c.used);
        EXPECT_EQ(lockHelper("lock", QStringLiteral("Corvane")), 1);
        ::close(held);
    }
}

// A missing folder is made only in a folder that no one but its owner may
// write to: in a sticky one another user could take the name first, and give
// it up again between two starts. A folder that is there already counts as
// any other on the way.
TEST_F(InstanceLockFixture, AMissingFolderIsMadeOnlyWhereNoOneElseMayWrite) {
    const struct {
        const char* what;
        mode_t sharedMode;
        bool stateThere;  // $XDG_STATE_HOME/corvane made before
        bool used;
    } cases[] = {
        {"in a folder of ours, 0755", 0755, false, true},
        {"in a sticky folder of ours, 01777", 01777, false, false},
        {"in a sticky folder of ours, made before", 01777, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir scratch;
        const QString shared = scratch.path() + QStringLiteral("/shared");
        const QString stateFolder = shared + QStringLiteral("/state/corvane");
        ASSERT_TRUE(QDir().mkpath(shared));
        if (c.stateThere) {
            ASSERT_TRUE(QDir().mkpath(stateFolder));
            ASSERT_EQ(::chmod(str(stateFolder).c_str(), 0700), 0);
        }
        ASSERT_EQ(::chmod(str(shared).c_str(), c.sharedMode), 0);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("XDG_STATE_HOME", str(shared + QStringLiteral("/state")).c_str(), 1);

        EXPECT_EQ(str(platform::runtimeDir()), str(c.used ? stateFolder : homeFolder()));
        EXPECT_EQ(QFileInfo::exists(shared + QStringLiteral("/state")), c.used);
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

// The updater keeps its socket only when it is ours, no one else may
// connect to it, and it lies in the held folder where the folder's path
// still leads, so that a later start, which chooses its folder by that
// path, finds it. Our socket is bound through the held folder.
TEST_F(InstanceLockFixture, OnlyOurOwnSocketBesideTheLockCounts) {
    enum class Entry { OurSocket, OpenSocket, OthersSocket, File, Nothing };
    const struct {
        const char* what;
        Entry entry;
        bool moved;  // the held folder renamed away, a folder with our socket at its path
        bool counts;
    } cases[] = {
        {"our socket", Entry::OurSocket, false, true},
        {"our socket, the path leading to another folder of the file system", Entry::OurSocket, true, false},
        {"our socket that anyone may connect to", Entry::OpenSocket, false, false},
        {"another user's socket", Entry::OthersSocket, false, false},
        {"a file of ours", Entry::File, false, false},
        {"nothing", Entry::Nothing, false, false},
    };
    const QString name = QStringLiteral("Velkin-0123456789abcdef.socket");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.entry == Entry::OthersSocket && ::geteuid() != 0) continue;  // only root can give a file away
        const QString run = m_dir.path() + QStringLiteral("/run");
        ASSERT_TRUE(QDir().mkpath(run));
        ASSERT_EQ(::chmod(str(run).c_str(), 0700), 0);
        ::setenv("XDG_RUNTIME_DIR", str(run).c_str(), 1);
        const platform::RuntimeFolder folder = platform::RuntimeFolder::open();
        ASSERT_TRUE(folder.isOpen());
        const QString entry = run + QLatin1Char('/') + name;

        int listening = -1;
        switch (c.entry) {
        case Entry::OurSocket: ASSERT_GE(listening = folder.listenSocket(name), 0); break;
        case Entry::OpenSocket:
            ASSERT_GE(listening = folder.listenSocket(name), 0);
            ASSERT_EQ(::chmod(str(entry).c_str(), 0777), 0);
            break;
        case Entry::OthersSocket:
            ASSERT_GE(listening = folder.listenSocket(name), 0);
            ASSERT_EQ(::chown(str(entry).c_str(), 65534, 65534), 0);
            break;
        case Entry::File: ASSERT_TRUE(platformtest::writeFile(run + QLatin1Char('/') + name, "x")); break;
        case Entry::Nothing: break;
        }
        if (c.moved) {
            ASSERT_EQ(::rename(str(run).c_str(), str(run + QStringLiteral("-held")).c_str()), 0);
            ASSERT_TRUE(QDir().mkpath(run));
            ASSERT_EQ(::chmod(str(run).c_str(), 0700), 0);
            ASSERT_TRUE(makeSocketFile(run + QLatin1Char('/') + name, 0700));
        }
        EXPECT_EQ(folder.holdsOwnSocket(name), c.counts);
        if (listening >= 0) ::close(listening);
        ASSERT_TRUE(QDir(run).removeRecursively());
        QDir(run + QStringLiteral("-held")).removeRecursively();
    }
}

// The updater's socket is bound and reached through the held folder, not by
// its path: from a folder whose path is longer than a socket's address has
// room for, and still after the folder was renamed away. The socket file
// lets no one else connect, and the process keeps its own working folder.
// Where no one listens, connecting says so.
TEST_F(InstanceLockFixture, TheSocketIsBoundAndReachedThroughTheHeldFolder) {
    const QString run = m_dir.path() + QLatin1Char('/') + QString(200, QLatin1Char('r'));
    ASSERT_TRUE(QDir().mkpath(run));
    ASSERT_EQ(::chmod(str(run).c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", str(run).c_str(), 1);
    const platform::RuntimeFolder folder = platform::RuntimeFolder::open();
    ASSERT_TRUE(folder.isOpen());
    const QString name = QStringLiteral("Velkin-0123456789abcdef.socket");
    char workingBefore[4096];
    ASSERT_NE(::getcwd(workingBefore, sizeof workingBefore), nullptr);

    EXPECT_EQ(folder.connectSocket(name), -1);
    EXPECT_EQ(errno, ENOENT);
    const int listening = folder.listenSocket(name);
    ASSERT_GE(listening, 0) << std::strerror(errno);
    EXPECT_TRUE(::fcntl(listening, F_GETFD) & FD_CLOEXEC);
    struct stat socket {};
    ASSERT_EQ(::lstat(str(run + QLatin1Char('/') + name).c_str(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_mode & 077, 0u);
    EXPECT_TRUE(folder.holdsOwnSocket(name));

    ASSERT_EQ(::rename(str(run).c_str(), str(m_dir.path() + QStringLiteral("/moved")).c_str()), 0);
    const int connected = folder.connectSocket(name);
    ASSERT_GE(connected, 0) << std::strerror(errno);
    const int accepted = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0) << std::strerror(errno);
    ASSERT_EQ(::write(connected, "active", 6), 6);
    char got[6];
    EXPECT_EQ(::read(accepted, got, sizeof got), 6);
    EXPECT_EQ(std::string(got, 6), "active");

    char workingAfter[4096];
    ASSERT_NE(::getcwd(workingAfter, sizeof workingAfter), nullptr);
    EXPECT_STREQ(workingAfter, workingBefore);
    for (const int fd : {accepted, connected, listening}) ::close(fd);
}

// Where a sandbox lets no thread have a working folder of its own (a
// seccomp filter refuses unshare in the helper), the socket is bound and
// reached through the process's descriptor of the held folder in /proc, and
// no one else may connect to it either; elsewhere through the thread.
TEST_F(InstanceLockFixture, TheSocketIsReachedAlsoWhereASandboxForbidsUnshare) {
    const QString run = m_dir.path() + QLatin1Char('/') + QString(200, QLatin1Char('r'));
    ASSERT_TRUE(QDir().mkpath(run));
    ASSERT_EQ(::chmod(str(run).c_str(), 0700), 0);
    for (const char* refusal : {static_cast<const char*>(nullptr), "refuse-unshare"}) {
        SCOPED_TRACE(refusal ? refusal : "nothing refused");
        QFile::remove(run + QStringLiteral("/Velkin-0123456789abcdef.socket"));
        Child child;
        ChildOptions options;
        options.argv = {ZN_PLATFORM_TEST_HELPER, "socket"};
        if (refusal) options.argv.push_back(refusal);
        options.setEnv = {{"XDG_RUNTIME_DIR", str(run)}};
        options.pipeStdout = true;
        ASSERT_TRUE(child.start(options));
        EXPECT_EQ(child.readStdoutLine(), "mode 600");
        EXPECT_EQ(child.readStdoutLine(), "message active");
        EXPECT_EQ(child.exitCode(), 0);
    }
}

// Only a lock held elsewhere means another instance: any other failure of
// flock (here the kernel out of lock records) leaves the program without a
// lock, also while this process holds the lock.
TEST_F(InstanceLockFixture, AFailingFlockIsNoOtherInstance) {
    for (const bool heldHere : {false, true}) {
        int held = -1;
        if (heldHere) {
            ASSERT_EQ(platform::acquireInstanceLock(QStringLiteral("Corvane"), &held), InstanceLockResult::Acquired);
        }
        EXPECT_EQ(lockHelper("lock", QStringLiteral("Corvane"), "refuse-flock"), 2) << (heldHere ? "held here" : "");
        if (held >= 0) ::close(held);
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
    // In another process.
    EXPECT_EQ(lockHelper("lock", QStringLiteral("Corvane")), 1);
    // Other names are other locks.
    EXPECT_EQ(lockHelper("lock", QStringLiteral("Velkin")), 0);

    ::close(first);
    EXPECT_EQ(lockHelper("lock", QStringLiteral("Corvane")), 0);
}

// A lock file that is no regular file, or no name at all, gives no lock: the
// program then starts as the first instance (the start-up guard's tests).
TEST_F(InstanceLockFixture, ALockThatCannotBeMadeFails) {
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
    }
    // The link's target was neither followed nor changed.
    EXPECT_EQ(platformtest::readFile(elsewhere), QByteArray("keep"));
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
// machine's, after the shell command `setup`, if any.
void rerunWithOwnTmp(const std::string& setup = std::string()) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QByteArray log;
    const int code = platformtest::rerunInNamespaces(
        {"--mount", "--propagation", "private"},
        testsupport::privateTmpSetup(str(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")))) + setup,
        std::string(test->test_suite_name()) + "." + test->name(), &log);
    if (code == -2) GTEST_SKIP() << "no mount namespace with a /tmp of its own can be made here";
    EXPECT_EQ(code, 0) << log.constData();
    EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.constData();
}

// The same with a copy of /etc of its own as well, where the test may make
// accounts and groups with useradd and groupadd: they go with the
// namespace, and the machine's databases are never touched.
void rerunWithOwnAccounts() { rerunWithOwnTmp(" && cp -a /etc /tmp/zn-etc && mount --bind /tmp/zn-etc /etc"); }

// Runs `argv` (a program of the system) to its end; true when it exits with 0.
bool runToEnd(const std::vector<std::string>& argv) {
    Child child;
    ChildOptions options;
    options.argv = argv;
    return child.start(options) && child.exitCode() == 0;
}

uid_t uidOf(const char* user) {
    const passwd* account = ::getpwnam(user);
    return account ? account->pw_uid : static_cast<uid_t>(-1);
}

// A folder at `path` bound read-only onto itself while the object lives.
class ReadOnlyBinding {
public:
    explicit ReadOnlyBinding(const QString& path) : m_path(str(path)) {
        m_bound = ::mount(m_path.c_str(), m_path.c_str(), nullptr, MS_BIND, nullptr) == 0;
        m_readOnly =
            m_bound && ::mount(nullptr, m_path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ReadOnlyBinding(const ReadOnlyBinding&) = delete;
    ReadOnlyBinding& operator=(const ReadOnlyBinding&) = delete;
    ~ReadOnlyBinding() {
        if (m_bound) ::umount2(m_path.c_str(), MNT_DETACH);
    }
    bool readOnly() const { return m_readOnly; }

private:
    std::string m_path;
    bool m_bound = false;
    bool m_readOnly = false;
};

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
// both starts choose the same folder: the second finds the lock taken. The
// first start always gets a lock, since the home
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
        EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/.local/state/corvane/Corvane.lock")));
        if (first >= 0) ::close(first);
        releaseTmpName();
    }
}

// Only without a usable home does the program fall back to its folder in the
// shared /tmp. Another user who takes that name first leaves it without a
// lock, and it then starts as the first instance; one warning line says so,
// and why each folder could not be used (names as a log line may hold them).
TEST(InstanceLockInAPrivateTmp, TmpIsTheLastResort) {
    if (!platformtest::inNamespaces()) return rerunWithOwnTmp();
    const QString tmpName = QStringLiteral("/tmp/corvane-%1").arg(::getuid());
    ::unsetenv("XDG_RUNTIME_DIR");
    // Our folder in the state home open to all, a folder on the way to the
    // one in the home too.
    QTemporaryDir scratch;
    const QString stateHome = scratch.path() + QStringLiteral("/a\nstate");
    ::setenv("XDG_STATE_HOME", str(stateHome).c_str(), 1);
    ASSERT_TRUE(QDir().mkpath(stateHome + QStringLiteral("/corvane")));
    ASSERT_EQ(::chmod(str(stateHome + QStringLiteral("/corvane")).c_str(), 0777), 0);
    const QString home = scratch.path() + QStringLiteral("/a\nhome");
    ::setenv("HOME", str(home).c_str(), 1);
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.local")));
    ASSERT_EQ(::chmod(str(home + QStringLiteral("/.local")).c_str(), 0777), 0);

    {
        LogCapture warnings("platform", QtWarningMsg);
        EXPECT_EQ(str(platform::runtimeDir()), str(tmpName));
        int held = -1;
        ASSERT_EQ(platform::acquireInstanceLock(QStringLiteral("Corvane"), &held), InstanceLockResult::Acquired);
        EXPECT_EQ(lockHelper("lock", QStringLiteral("Corvane")), 1);
        ::close(held);
        EXPECT_TRUE(warnings.lines().isEmpty()) << str(warnings.lines().join(QLatin1Char('\n')));
    }
    ASSERT_TRUE(QDir(tmpName).removeRecursively());

    makeOthersFolder(tmpName, 0700);
    EXPECT_EQ(str(platform::runtimeDir()), std::string());
    LogCapture warnings("platform", QtWarningMsg);
    int handle = 7;
    EXPECT_EQ(platform::acquireInstanceLock(QStringLiteral("Corvane"), &handle), InstanceLockResult::Failed);
    EXPECT_EQ(handle, -1);
    ASSERT_EQ(warnings.lines().size(), 1);
    const QString warning = warnings.lines().first();
    EXPECT_TRUE(warning.contains(QStringLiteral("without the single-instance lock"))) << str(warning);
    for (const char* why :
         {"/a\\x0astate/corvane: not a folder of ours", "/a\\x0ahome/.local: another user may", "/tmp/corvane-"})
        EXPECT_TRUE(warning.contains(QLatin1String(why))) << why << "\n" << str(warning);
    EXPECT_FALSE(warning.contains(QLatin1Char('\n'))) << str(warning);
    EXPECT_EQ(lockHelper("lock", QStringLiteral("Corvane")), 2);
    EXPECT_TRUE(isEmptyFolder(tmpName));
}

// flock needs no write access: a lock file the user may not write (in a
// read-only home, or one that lost its write bit) is opened to read and
// locks all the same. Without a lock file there, or
// with one that is no regular file, there is no lock (and no wait).
TEST(InstanceLockInAPrivateTmp, ALockFileThatCannotBeWrittenStillLocks) {
    if (!platformtest::inNamespaces()) return rerunWithOwnTmp();
    enum class LockFile { Regular, Missing, Fifo };
    const struct {
        const char* what;
        const char* user;  // null: root, whom only a read-only file system stops
        bool readOnlyHome;
        LockFile lockFile;
        mode_t lockMode;
        bool locks;
    } cases[] = {
        {"a read-only home", nullptr, true, LockFile::Regular, 0600, true},
        {"a lock file that lost its write bit", "nobody", false, LockFile::Regular, 0400, true},
        {"a lock file that lost its write bit, in a read-only home", "nobody", true, LockFile::Regular, 0400, true},
        {"a read-only home without the lock file", nullptr, true, LockFile::Missing, 0, false},
        {"a read-only home whose lock file is a FIFO", nullptr, true, LockFile::Fifo, 0600, false},
        {"a FIFO in the lock file's place, without its write bit", "nobody", false, LockFile::Fifo, 0400, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir scratch;
        ASSERT_EQ(::chmod(str(scratch.path()).c_str(), 0755), 0);
        const QString home = scratch.path() + QStringLiteral("/home");
        const QString folder = home + QStringLiteral("/.local/state/corvane");
        const QString lockFile = folder + QStringLiteral("/Corvane.lock");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(str(folder).c_str(), 0700), 0);
        if (c.lockFile == LockFile::Regular) {
            ASSERT_TRUE(platformtest::writeFile(lockFile, QByteArray()));
        } else if (c.lockFile == LockFile::Fifo) {
            ASSERT_EQ(::mkfifo(str(lockFile).c_str(), 0600), 0);
        }
        if (c.lockFile != LockFile::Missing) {
            ASSERT_EQ(::chmod(str(lockFile).c_str(), c.lockMode), 0);
        }
        const uid_t uid = c.user ? uidOf(c.user) : ::geteuid();
        for (const QString& path :
             {home, home + QStringLiteral("/.local"), home + QStringLiteral("/.local/state"), folder, lockFile})
            ::lchown(str(path).c_str(), uid, static_cast<gid_t>(-1));
        std::unique_ptr<ReadOnlyBinding> readOnly;
        if (c.readOnlyHome) {
            readOnly = std::make_unique<ReadOnlyBinding>(home);
            ASSERT_TRUE(readOnly->readOnly());
        }

        if (c.locks) {
            Child holder;
            ASSERT_TRUE(holdCorvane(&holder, c.user, home));
            EXPECT_EQ(exitCodeAs(c.user, home, {"lock", "Corvane"}), 1);
        } else {
            EXPECT_EQ(exitCodeAs(c.user, home, {"lock", "Corvane"}), 2);
        }
        // The home's folder was the one chosen, not /tmp.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/corvane-%1").arg(uid)));
    }
}

// Appends `line` to the file at `path`.
bool appendLine(const char* path, const QByteArray& line) {
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(line + '\n') == line.size() + 1;
}

// A home, or its ~/.local, that its group may write to is the user's alone
// when that group is his own private group (a group per user, with a umask
// of 002), and a home reached through a link of root's is reached all the
// same: the lock lies in the home, and a later start finds it taken. A group
// another account shares, a group id whose second entry lists a member, an
// ACL that lets another user or group write (under an ACL the group bits
// are its mask), and a link another user could change still send the lock
// to /tmp. The accounts are made for the test (useradd, groupadd), in the
// namespace's own copy of /etc. Entries larger than the first buffer the
// databases are read with (16 KiB: a long comment, a group of many members)
// are read all the same: every row walks past them.
TEST(InstanceLockWithOwnAccounts, AHomeOnlyItsUserMayChangeHoldsTheLock) {
    if (!platformtest::inNamespaces()) return rerunWithOwnAccounts();
    const std::string useradd = "/usr/sbin/useradd";
    ASSERT_TRUE(runToEnd({"/usr/sbin/groupadd", "zn-spare"}));
    ASSERT_TRUE(runToEnd({useradd, "-M", "-l", "-U", "zn-owner"}));
    ASSERT_TRUE(runToEnd({useradd, "-M", "-l", "-U", "zn-pair"}));
    ASSERT_TRUE(runToEnd({useradd, "-M", "-l", "-N", "-g", "zn-pair", "zn-pair-mate"}));
    ASSERT_TRUE(runToEnd({useradd, "-M", "-l", "-U", "zn-listed"}));
    ASSERT_TRUE(runToEnd({useradd, "-M", "-l", "-U", "-G", "zn-listed", "zn-member"}));
    ASSERT_TRUE(runToEnd({useradd, "-M", "-l", "-U", "-c", std::string(20 * 1024, 'c'), "zn-long"}));
    ASSERT_TRUE(runToEnd({useradd, "-M", "-l", "-U", "zn-aliased"}));
    const ::group* aliased = ::getgrnam("zn-aliased");
    ASSERT_NE(aliased, nullptr);
    ASSERT_TRUE(appendLine("/etc/group", "zn-alias:x:" + QByteArray::number(aliased->gr_gid) + ":zn-member"));
    QByteArray crowd = "zn-crowd:x:64999:zn-member";
    while (crowd.size() < 20 * 1024) crowd += ",zn-member";
    ASSERT_TRUE(appendLine("/etc/group", crowd));

    enum class Way { Direct, RootsLink, OthersLinkInStickyFolder };
    const struct {
        const char* what;
        const char* user;
        const char* group;  // of the home and ~/.local
        mode_t homeMode;
        mode_t localMode;
        const char* homeAcl;   // given to the home by setfacl -m; null: none
        const char* localAcl;  // the same for ~/.local
        Way way;
        bool inHome;  // else in /tmp/corvane-<uid>
    } cases[] = {
        {"a 0775 home", "zn-owner", "zn-owner", 0775, 0755, nullptr, nullptr, Way::Direct, true},
        {"a 0775 ~/.local", "zn-owner", "zn-owner", 0755, 0775, nullptr, nullptr, Way::Direct, true},
        {"a 0775 home reached through a link of root's", "zn-owner", "zn-owner", 0775, 0775, nullptr, nullptr,
         Way::RootsLink, true},
        {"a home reached through another user's link in a sticky folder", "zn-owner", "zn-owner", 0755, 0755, nullptr,
         nullptr, Way::OthersLinkInStickyFolder, false},
        {"a 0775 home whose group is another account's primary group too", "zn-pair", "zn-pair", 0775, 0755, nullptr,
         nullptr, Way::Direct, false},
        {"a 0775 home whose group lists a member", "zn-listed", "zn-listed", 0775, 0755, nullptr, nullptr, Way::Direct,
         false},
        {"a 0775 home whose group's second entry lists a member", "zn-aliased", "zn-aliased", 0775, 0755, nullptr,
         nullptr, Way::Direct, false},
        {"a 0775 home of a group that is not the user's primary group", "zn-owner", "zn-spare", 0775, 0755, nullptr,
         nullptr, Way::Direct, false},
        {"a 0775 home of an account whose entry is over 16 KiB", "zn-long", "zn-long", 0775, 0755, nullptr, nullptr,
         Way::Direct, true},
        {"a 0775 home whose ACL lets another user write", "zn-owner", "zn-owner", 0775, 0755, "u:zn-member:rwx",
         nullptr, Way::Direct, false},
        {"a 0775 home whose ACL lets another group write", "zn-owner", "zn-owner", 0775, 0755, "g:zn-spare:rwx",
         nullptr, Way::Direct, false},
        {"a 0755 ~/.local whose ACL lets another user write", "zn-owner", "zn-owner", 0755, 0755, nullptr,
         "u:zn-member:rwx", Way::Direct, false},
        {"a 0775 home whose ACL lets another user read only", "zn-owner", "zn-owner", 0775, 0755, "u:zn-member:r-x",
         nullptr, Way::Direct, true},
        {"a home whose ACL names another user, its mask without write", "zn-owner", "zn-owner", 0775, 0755,
         "u:zn-member:rwx,m::r-x", nullptr, Way::Direct, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uid_t uid = uidOf(c.user);
        const ::group* group = ::getgrnam(c.group);
        ASSERT_NE(uid, static_cast<uid_t>(-1));
        ASSERT_NE(group, nullptr);
        const gid_t gid = group->gr_gid;
        QTemporaryDir scratch;
        ASSERT_EQ(::chmod(str(scratch.path()).c_str(), 0755), 0);
        const QString realHome = scratch.path() + QStringLiteral("/homes/") + QLatin1String(c.user);
        ASSERT_TRUE(QDir().mkpath(realHome + QStringLiteral("/.local")));
        for (const auto& [path, mode] : {std::make_pair(realHome, c.homeMode),
                                         std::make_pair(realHome + QStringLiteral("/.local"), c.localMode)}) {
            ASSERT_EQ(::chown(str(path).c_str(), uid, gid), 0);
            ASSERT_EQ(::chmod(str(path).c_str(), mode), 0);
        }
        for (const auto& [path, acl] :
             {std::make_pair(realHome, c.homeAcl), std::make_pair(realHome + QStringLiteral("/.local"), c.localAcl)}) {
            if (acl) {
                ASSERT_TRUE(runToEnd({"/usr/bin/setfacl", "-m", acl, str(path)}));
            }
        }
        QString home = realHome;
        if (c.way == Way::RootsLink) {
            ASSERT_TRUE(QFile::link(QStringLiteral("homes"), scratch.path() + QStringLiteral("/home")));
            home = scratch.path() + QStringLiteral("/home/") + QLatin1String(c.user);
        } else if (c.way == Way::OthersLinkInStickyFolder) {
            const QString sticky = scratch.path() + QStringLiteral("/sticky");
            ASSERT_TRUE(QDir().mkpath(sticky));
            ASSERT_EQ(::chmod(str(sticky).c_str(), 01777), 0);
            ASSERT_TRUE(QFile::link(QStringLiteral("../homes"), sticky + QStringLiteral("/home")));
            ASSERT_EQ(::lchown(str(sticky + QStringLiteral("/home")).c_str(), uidOf("zn-member"), gid), 0);
            home = sticky + QStringLiteral("/home/") + QLatin1String(c.user);
        }
        const QString inHome = realHome + QStringLiteral("/.local/state/corvane/Corvane.lock");
        const QString tmpName = QStringLiteral("/tmp/corvane-%1").arg(uid);

        {
            Child holder;
            ASSERT_TRUE(holdCorvane(&holder, c.user, home));
            EXPECT_EQ(exitCodeAs(c.user, home, {"lock", "Corvane"}), 1);
        }
        EXPECT_EQ(QFileInfo::exists(inHome), c.inHome);
        EXPECT_EQ(QFileInfo::exists(tmpName + QStringLiteral("/Corvane.lock")), !c.inHome);
        QDir(tmpName).removeRecursively();
    }
}

}  // namespace
