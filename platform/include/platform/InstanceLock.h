#pragma once
// Named single-instance locks: our counterpart of a named Windows mutex created
// with initial ownership, as the main program uses one to run only once.
//
// A lock is an exclusive advisory lock (flock) on the file <name>.lock in the
// user's runtime folder (platform/RuntimeFolder.h), created relative to the
// held folder. flock needs no write access: a lock file the user may not
// write (a read-only home, a file that lost its write bit) is opened to read,
// as long as it is a regular file. Only a lock held elsewhere counts as
// another instance; any other failure of flock gives Failed. The file is
// opened close-on-exec: a program started from the
// holder (detached or not) does not inherit the lock, so it cannot keep the
// next start from becoming the first instance. The lock goes when its
// descriptor is closed, at the latest when the holding process ends, however
// it ends.
#include "platform/RuntimeFolder.h"

#include <QString>

namespace platform {

enum class InstanceLockResult {
    Acquired,       // the lock is ours
    AlreadyExists,  // another holder has it (another process, or this one before)
    Failed,         // no lock could be made at all (no runtime folder, no file, flock failed)
};

// Takes the lock `name` in `folder` without waiting. On Acquired `*handle`
// receives the descriptor that holds it; keep it open for as long as the lock
// is to be held. Otherwise `*handle` is -1.
InstanceLockResult acquireInstanceLock(const RuntimeFolder& folder, const QString& name, int* handle);

// The same in the runtime folder RuntimeFolder::open() chooses.
InstanceLockResult acquireInstanceLock(const QString& name, int* handle);

}  // namespace platform
