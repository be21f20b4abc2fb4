#pragma once
// The POSIX access ACL of an open file or folder, as the kernel keeps it in
// the extended attribute "system.posix_acl_access". With an ACL the group
// bits of the mode are its mask: a folder may then let other users and
// groups write to it although its mode names neither.
#include <sys/types.h>

#include <vector>

namespace platform {

// One entry: a tag (ACL_USER_OBJ, ACL_USER, ACL_GROUP_OBJ, ACL_GROUP,
// ACL_MASK, ACL_OTHER of <linux/posix_acl.h>), its permissions (ACL_READ,
// ACL_WRITE, ACL_EXECUTE) and, for a named user or group, its id.
struct AccessEntry {
    unsigned tag = 0;
    unsigned permissions = 0;
    unsigned id = 0;
};

enum class AccessListRead {
    None,       // the file has no ACL beyond its mode (or the file system keeps none)
    Read,       // the entries are in the list
    Unreadable  // there is one, or may be, and it cannot be read or understood
};

// Reads the access ACL of the file open at `fd` (not an O_PATH descriptor).
AccessListRead readAccessList(int fd, std::vector<AccessEntry>* entries);

}  // namespace platform
