#pragma once
// The walk to a runtime folder (platform/RuntimeFolder.h): a path followed
// from "/" one step at a time, each folder opened relative to the one before
// and checked on the opened folder, so that where the walk ends depends only
// on folders and links that no other user can change.
#include <QString>

#include <sys/stat.h>

namespace platform {

// What openSteadyPath() reached, or why it reached nothing.
struct SteadyFolder {
    int fd = -1;      // the folder, close-on-exec; -1 when none
    QString path;     // the path walked, links and ".." resolved
    QString refusal;  // when none: where the walk stopped and why, fit for a log line
};

// No one but the owner may write to the folder open at `fd` (status `info`):
// not others, not its group unless that is the user's own private group
// (PrivateGroup.h), and no user or group its ACL names, unless that is the
// user himself or his private group. A folder whose ACL cannot be read is
// taken as shared.
bool onlyOwnerMayWrite(int fd, const struct stat& info);

// Opens the folder `name` (one step) in the folder open at `parent`; when it
// is missing and `make` says so, makes it first with mode 0700. -1 when
// there is no folder of that name (a link is none), errno set.
int openFolderAt(int parent, const char* name, bool make);

// Follows `path` (absolute) from "/" as long as every folder on the way is
// steady: ours or root's, and either only its owner may write to it or it is
// sticky (no one else may rename or remove what is ours there). A link on
// the way is followed when it is steady too: it lies in a steady folder and
// is ours or root's, so no one else can change where it leads. ".." goes back
// one folder of the way walked so far, links resolved, as realpath() does.
// With `make`, a missing folder is made, but only in a folder that no one
// but its owner may write to: in any other, another user could take the
// name first (and give it up again later).
SteadyFolder openSteadyPath(const QString& path, bool make);

}  // namespace platform
