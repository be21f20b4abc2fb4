#pragma once
// The updater's own folder "update" in the application folder, where the
// installer is downloaded, checked and started from. Another account that
// may write the application folder could otherwise put another installer in
// its place between the check and the start: so the folder must be the
// user's own (effective user id), with no write for group or others, and it
// is reached through one descriptor, opened once per process and never
// closed. The download names its files through that descriptor
// (heldPath(): "/proc/self/fd/N"), so whatever takes the folder's name later
// (a folder of another account, a link) receives nothing and is never run.
#include <QString>

class UpdateFolder {
public:
    // Why the folder is not used; None when it is.
    enum class Refusal { None, CannotOpen, NotAFolder, OtherUsersFolder, WritableByOthers };

    // The folder at `path`: made (mode 0755) when missing, opened without
    // following a link at the first call for that path in this process and
    // held from then on; each call checks the held folder again. A folder of
    // the user's that others may write to is made the user's alone (its
    // write bits for group and others taken away); anything else that is
    // not the user's own folder is refused.
    static UpdateFolder open(const QString& path);

    Refusal refusal() const { return m_refusal; }
    bool usable() const { return m_refusal == Refusal::None; }
    // The folder's path as the application folder names it (for messages).
    const QString& path() const { return m_path; }
    // The held folder through the process's descriptor; a name below it
    // reaches exactly this folder. Empty unless usable().
    QString heldPath() const;
    // Why the folder is not used, for a log line.
    QString refusalText() const;

private:
    UpdateFolder(const QString& path, int descriptor, Refusal refusal)
        : m_path(path),
          m_descriptor(descriptor),
          m_refusal(refusal) {}

    QString m_path;
    int m_descriptor = -1;
    Refusal m_refusal = Refusal::CannotOpen;
};
