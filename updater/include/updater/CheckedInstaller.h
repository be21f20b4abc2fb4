#pragma once
// The downloaded installer, opened once and held: its digest is taken
// through that descriptor and exactly that file is started (through
// "/proc/self/fd/N"), whatever takes its name between the check and the
// start.
#include <QString>
#include <QStringList>

class CheckedInstaller {
public:
    // Opens the file at `path` without following a link or waiting for it:
    // only a regular file of the user's own with one name
    // (platform::fileRefusal) is taken.
    explicit CheckedInstaller(const QString& path);
    ~CheckedInstaller();
    CheckedInstaller(const CheckedInstaller&) = delete;
    CheckedInstaller& operator=(const CheckedInstaller&) = delete;

    bool isOpen() const { return m_descriptor >= 0; }

    // SHA-1 of the held file as 40 upper-case hex digits; a null text when
    // it is not open or cannot be read to the size it has.
    QString digest() const;
    // Removes the file's name (the file is not the installer the server
    // names).
    void remove() const;
    // Gives the held file its execute bit for the user and starts it
    // detached with `arguments`. False when it could not be started.
    bool start(const QStringList& arguments) const;

private:
    QString m_path;
    int m_descriptor = -1;
};
