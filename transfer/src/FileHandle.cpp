/*
 * Owns one POSIX descriptor together with the path it was opened under, and closes it when
 * destroyed or replaced; a move hands the descriptor on and leaves the source at -1, so the source
 * no longer closes it.
 */
#include "transfer/FileHandle.h"

#include <unistd.h>

#include <utility>

CFileHandle::CFileHandle(int descriptor, const QString& path) : m_nDescriptor(descriptor), m_strPath(path) {}

CFileHandle::~CFileHandle() { Close(); }

CFileHandle::CFileHandle(CFileHandle&& other) noexcept
    : m_nDescriptor(std::exchange(other.m_nDescriptor, -1)),
      m_strPath(std::move(other.m_strPath)) {}

CFileHandle& CFileHandle::operator=(CFileHandle&& other) noexcept {
    // Self-assignment is skipped, since Close() would otherwise shut the very descriptor that is
    // to be kept.
    if (this != &other) {
        Close();
        m_nDescriptor = std::exchange(other.m_nDescriptor, -1);
        m_strPath = std::move(other.m_strPath);
    }
    return *this;
}

QString CFileHandle::DescriptorPath() const { return QStringLiteral("/proc/self/fd/%1").arg(m_nDescriptor); }

void CFileHandle::Close() {
    if (m_nDescriptor >= 0) ::close(m_nDescriptor);
    m_nDescriptor = -1;
}
