#pragma once
// Whether a group is the user's own private group, the one a system with a
// group per user (and a umask of 002) gives every file the user makes: a
// folder that such a group may write to is written by its user alone.
#include <sys/types.h>

namespace platform {

// True when `group` is the primary group of the account of `user`, the group
// database lists no member for it, and no other account has it as its
// primary group (the rule Debian's OpenSSH applies to a home its group may
// write to). False when any of the databases cannot be read.
bool isOwnPrivateGroup(gid_t group, uid_t user);

}  // namespace platform
