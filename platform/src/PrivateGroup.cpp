#include "PrivateGroup.h"

#include <cerrno>
#include <cstddef>
#include <mutex>
#include <vector>

#include <grp.h>
#include <pwd.h>

namespace {

// Room for one entry of the user or group database, doubled while an entry
// needs more (a group may list many members), up to the largest.
constexpr std::size_t kFirstEntrySize = 16 * 1024;
constexpr std::size_t kLargestEntrySize = 16 * 1024 * 1024;

bool growForRetry(int error, std::vector<char>* buffer) {
    if (error != ERANGE || buffer->size() >= kLargestEntrySize) return false;
    buffer->resize(buffer->size() * 2);
    return true;
}

bool primaryGroupOf(uid_t user, gid_t* group) {
    std::vector<char> buffer(kFirstEntrySize);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    while (growForRetry(error = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found), &buffer)) {
    }
    if (error != 0 || found == nullptr) return false;
    *group = found->pw_gid;
    return true;
}

// The walks through all accounts and all groups are state the C library
// keeps for the whole process: one walk at a time.
std::mutex& databaseWalkLock() {
    static std::mutex lock;
    return lock;
}

// The group database knows `group` and lists no member for it in any of its
// entries: a group id may have several entries (names), and getgrgid() finds
// only the first. False also when the groups cannot be read to their end.
bool listsNoMember(gid_t group) {
    const std::lock_guard<std::mutex> hold(databaseWalkLock());
    std::vector<char> buffer(kFirstEntrySize);
    bool known = false;
    bool memberless = true;
    ::setgrent();
    for (;;) {
        struct group entry {};
        struct group* found = nullptr;
        const int error = ::getgrent_r(&entry, buffer.data(), buffer.size(), &found);
        if (growForRetry(error, &buffer)) continue;  // the same entry again, with room for it
        if (error == ENOENT) break;                  // all groups read
        if (error != 0 || found == nullptr) {
            memberless = false;
            break;
        }
        if (found->gr_gid != group) continue;
        known = true;
        if (found->gr_mem != nullptr && found->gr_mem[0] != nullptr) {
            memberless = false;
            break;
        }
    }
    ::endgrent();
    return known && memberless;
}

// No account but those of `user` has `group` as its primary group. False
// also when the accounts cannot be read to their end.
bool noOtherAccountHasPrimaryGroup(gid_t group, uid_t user) {
    const std::lock_guard<std::mutex> hold(databaseWalkLock());
    std::vector<char> buffer(kFirstEntrySize);
    bool alone = true;
    ::setpwent();
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
        if (growForRetry(error, &buffer)) continue;  // the same entry again, with room for it
        if (error == ENOENT) break;                  // all accounts read
        if (error != 0 || found == nullptr || (found->pw_gid == group && found->pw_uid != user)) {
            alone = false;
            break;
        }
    }
    ::endpwent();
    return alone;
}

}  // namespace

namespace platform {

bool isOwnPrivateGroup(gid_t group, uid_t user) {
    gid_t primary = 0;
    return primaryGroupOf(user, &primary) && primary == group && listsNoMember(group) &&
           noOtherAccountHasPrimaryGroup(group, user);
}

}  // namespace platform
