/*
 * Reads an open file's POSIX access ACL from its extended attribute and splits it into entries.
 * readAttribute fetches the bytes, trying again when the ACL grows between asking its size and
 * reading it. readAccessList then checks the header and decodes each fixed-size entry's
 * little-endian fields.
 */
#include "AccessList.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/xattr.h>

namespace {

constexpr char kAccessAttribute[] = "system.posix_acl_access";

// The attribute is little-endian whatever the machine.
std::uint32_t littleEndian(const unsigned char* bytes, int size) {
    std::uint32_t value = 0;
    // Builds from the last byte down: bytes 01 02 give 0x0201.
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// The attribute's bytes, read with room to spare: an ACL can grow between
// asking for its size and reading it.
bool readAttribute(int fd, std::vector<unsigned char>* bytes, bool* none) {
    // Four tries. If every read fails with ERANGE, the bytes are unreadable.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, kAccessAttribute, nullptr, 0);
        if (size < 0) {
            *none = errno == ENODATA || errno == ENOTSUP;
            return *none;
        }
        // A size of 28 reads into 92 bytes, then shrinks to what was read.
        bytes->resize(static_cast<std::size_t>(size) + 64);
        const ssize_t read = ::fgetxattr(fd, kAccessAttribute, bytes->data(), bytes->size());
        if (read >= 0) {
            bytes->resize(static_cast<std::size_t>(read));
            *none = false;
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

}  // namespace

namespace platform {

AccessListRead readAccessList(int fd, std::vector<AccessEntry>* entries) {
    entries->clear();
    std::vector<unsigned char> bytes;
    bool none = false;
    if (!readAttribute(fd, &bytes, &none)) return AccessListRead::Unreadable;
    if (none) return AccessListRead::None;
    constexpr std::size_t kHeader = sizeof(posix_acl_xattr_header);
    constexpr std::size_t kEntry = sizeof(posix_acl_xattr_entry);
    // Only whole entries may follow the header, and only this version is understood.
    if (bytes.size() < kHeader || (bytes.size() - kHeader) % kEntry != 0 ||
        littleEndian(bytes.data(), 4) != POSIX_ACL_XATTR_VERSION)
        return AccessListRead::Unreadable;
    for (std::size_t at = kHeader; at < bytes.size(); at += kEntry) {
        const unsigned char* entry = bytes.data() + at;
        // Each entry holds the tag in bytes 0-1, the permissions in 2-3 and the id in 4-7.
        entries->push_back({littleEndian(entry, 2), littleEndian(entry + 2, 2), littleEndian(entry + 4, 4)});
    }
    return AccessListRead::Read;
}

}  // namespace platform
