#pragma once
// An open file or folder held by its descriptor, so that what was checked is
// what is used: the installer whose SHA-1 matched is the file 7-Zip reads, and
// the folder made for its unpacking is the one 7-Zip writes into, whatever
// another account that may write the application folder puts under their
// names meanwhile.
#include <QString>

class CFileHandle {
public:
    CFileHandle() = default;
    // Takes `descriptor` (closed with the handle); `path` is the name it was
    // opened by.
    CFileHandle(int descriptor, const QString& path);
    ~CFileHandle();
    CFileHandle(CFileHandle&& other) noexcept;
    CFileHandle& operator=(CFileHandle&& other) noexcept;
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    bool IsOpen() const { return m_nDescriptor >= 0; }
    int Descriptor() const { return m_nDescriptor; }
    const QString& Path() const { return m_strPath; }
    // "/proc/self/fd/<n>": the name by which this process, and a program it
    // starts with the descriptor kept open (RunUnzip), reach this very file,
    // never what took its name since.
    QString DescriptorPath() const;
    void Close();

private:
    int m_nDescriptor = -1;
    QString m_strPath;
};
