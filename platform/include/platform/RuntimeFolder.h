#pragma once
// The user's runtime folder, where the single-instance locks and the updater's
// socket live, chosen once per start and held open: whatever is made in it is
// made relative to the held folder, never by its path again.
//
// Which folder a start uses depends only on the user's own environment and on
// folders that no other user can change, so two starts of one user always
// agree on it, whatever another user does in /tmp or any other shared folder:
// - $XDG_RUNTIME_DIR, when it is an absolute path to a folder of ours that no
//   one else may write to, reached only through steady folders (below); it is
//   never made;
// - else corvane in $XDG_STATE_HOME (when absolute) and, failing that, corvane
//   in ~/.local/state, each reached through steady folders, missing folders
//   made with mode 0700 (in folders that only their owner may write to);
// - only when neither of those can be used (no usable home): /tmp/corvane-<uid>,
//   made with mode 0700. Another user can take that name first and so leave
//   the program without a lock; a warning line then says so, and why no
//   folder could be used.
// A folder is steady when it is a real folder owned by us or by root that
// either no one but its owner may write to, or that is sticky (no one else
// may rename or remove what is ours there); every folder on the way down from
// "/" must be steady, or another user could rename the one we chose away and
// put his own in its place. A folder that its group may write to counts as
// written by its owner alone when that group is the user's own private group
// (a group per user, as a umask of 002 expects). A link on the way (a home
// reached through one) is followed when it is steady too: it lies in a steady
// folder and is ours or root's. The chosen folder itself must be ours, with
// no write permission for anyone else. Each step is checked on the opened
// folder and the next one opened relative to it.
#include <QString>

namespace platform {

class RuntimeFolder {
public:
    // Chooses the folder by the rule above and opens it; not open when there
    // is none.
    static RuntimeFolder open();

    RuntimeFolder() = default;
    RuntimeFolder(RuntimeFolder&& other) noexcept;
    RuntimeFolder& operator=(RuntimeFolder&& other) noexcept;
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;
    ~RuntimeFolder();

    bool isOpen() const { return m_fd >= 0; }
    // The held folder (close-on-exec), -1 when not open.
    int descriptor() const { return m_fd; }
    // The path the folder was chosen by, links resolved; empty when not open.
    const QString& path() const { return m_path; }
    // A socket listening at `name` in the held folder, made so that no one
    // but the user may connect to it; a socket connected to the one at
    // `name` there. Both act on the held folder itself, whatever its path
    // names by now and however long that path is, and need no /proc
    // (FolderSocket.h; where a sandbox forbids unshare, they do).
    // Close-on-exec and not blocking; -1 with errno set (on connecting
    // ENOENT or ECONNREFUSED: no one listens there yet; EAGAIN: the listener
    // has no room for another connection yet).
    int listenSocket(const QString& name) const;
    int connectSocket(const QString& name) const;

    // Removes the entry `name` (not a folder) from the held folder; false
    // when there was none or it could not be removed.
    bool remove(const QString& name) const;
    // True when the entry `name` in the held folder is a socket of ours that
    // no one else may connect to, and path() still leads to the held folder,
    // so that another start, which chooses its folder by the same rule, finds
    // the socket beside the lock.
    bool holdsOwnSocket(const QString& name) const;

private:
    RuntimeFolder(int fd, QString path);

    int m_fd = -1;
    QString m_path;
};

}  // namespace platform
