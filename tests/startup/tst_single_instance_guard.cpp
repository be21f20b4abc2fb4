// The start-up guard over the platform's single-instance lock: only a lock
// that another holder has keeps a second Corvane from starting.
#include "PlatformTestSupport.h"
#include "startup/SingleInstanceGuard.h"
#include "platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

using platform::InstanceLockResult;
using platformtest::lockHelper;
using platformtest::str;

namespace {

// Every test works in a runtime folder of its own, with a home of its own.
class GuardFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", str(m_dir.path()).c_str(), 1);
        ::setenv("HOME", str(m_home.path()).c_str(), 1);
        ::unsetenv("XDG_STATE_HOME");
    }

    platformtest::SavedEnvironment m_saved;
    QTemporaryDir m_dir;
    QTemporaryDir m_home;
};

// Acquire answers false only for a lock held elsewhere (another process,
// or this one before); a free lock, a lock file that is no regular file, no
// name, and a failing flock (the kernel out of lock records) all let the
// program start as the first instance.
TEST_F(GuardFixture, OnlyALockHeldElsewhereKeepsTheProgramFromStarting) {
    const QString runtime = m_dir.path();
    ASSERT_TRUE(QDir().mkpath(runtime + QStringLiteral("/Folder.lock")));
    ASSERT_TRUE(QFile::link(runtime + QStringLiteral("/elsewhere"), runtime + QStringLiteral("/Linked.lock")));
    int held = -1;
    ASSERT_EQ(platform::acquireInstanceLock(QStringLiteral("Held"), &held), InstanceLockResult::Acquired);

    const struct {
        const char* what;
        const char* name;
        const char* refusal;  // made by the kernel in the helper (platform_test_helper.cpp)
        bool acquired;
    } cases[] = {
        {"a free lock", "Free", nullptr, true},
        {"a lock held by another process", "Held", nullptr, false},
        {"a lock file that is a folder", "Folder", nullptr, true},
        {"a lock file that is a symbolic link", "Linked", nullptr, true},
        {"flock failing", "Free", "refuse-flock", true},
        {"flock failing while another process holds the lock", "Held", "refuse-flock", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lockHelper("guard", QString::fromLatin1(c.name), c.refusal), c.acquired ? 0 : 1) << c.what;

    // In this process, as with a named mutex made twice.
    CSingleInstanceGuard again;
    EXPECT_FALSE(again.Acquire(QStringLiteral("Held")));
    CSingleInstanceGuard unnamed;
    EXPECT_TRUE(unnamed.Acquire(QString()));
    ::close(held);
    EXPECT_FALSE(QFileInfo::exists(runtime + QStringLiteral("/elsewhere")));
}

// Release forgets the handle only: the lock stays held until the process ends.
TEST_F(GuardFixture, ReleaseKeepsTheLockHeld) {
    CSingleInstanceGuard guard;
    ASSERT_TRUE(guard.Acquire(QStringLiteral("Released")));
    EXPECT_TRUE(guard.Release());
    EXPECT_EQ(lockHelper("lock", QStringLiteral("Released")), 1);
}

}  // namespace
