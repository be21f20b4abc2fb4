/*
 * Builds, checks and stores the resume record of a download. make_bitfield turns the byte ranges
 * already written into one bit per whole piece, and bitfield_ranges turns those bits back into
 * ranges a resumed run can skip. A record travels as one bencoded dictionary through to_entry and
 * encode, and back through decode and from_entry. The file functions share a caller-owned
 * native_file: read_resume_file always reopens it, write_resume_file reuses it while open, and
 * discard_resume_file closes it before removing the path.
 */
#include "dlhttp/resume_record.h"

#include <algorithm>

#include "dlhttp/bencode.h"
#include "dlhttp/folder_entry.h"

namespace dlhttp {

namespace {

// Yields the value only when the key exists with the wanted type, so from_entry treats a wrongly
// typed key as a missing one.
const entry* typed_key(const entry& e, const char* key, entry::data_type type) {
    const entry* value = e.find_key(key);
    return value && value->type() == type ? value : nullptr;
}

// Sorted, merged copy of the ranges (empty ranges dropped).
std::vector<byte_range> merged(std::vector<byte_range> ranges) {
    ranges.erase(std::remove_if(ranges.begin(), ranges.end(), [](const byte_range& r) { return r.second <= r.first; }),
                 ranges.end());
    std::sort(ranges.begin(), ranges.end());
    std::vector<byte_range> out;
    for (const byte_range& r : ranges) {
        // Touching ranges join as well as overlapping ones: [0,10), [5,12) and [12,20) become the
        // single range [0,20).
        if (!out.empty() && r.first <= out.back().second) {
            out.back().second = std::max(out.back().second, r.second);
        } else {
            out.push_back(r);
        }
    }
    return out;
}

}  // namespace

std::int64_t piece_count(std::int64_t file_size, std::int64_t piece_size) {
    // Example: 2500 bytes in pieces of 1000 give 2 + 1 = 3 pieces; an empty file has none.
    if (piece_size <= 0 || file_size <= 0) return 0;
    return file_size / piece_size + (file_size % piece_size ? 1 : 0);
}

std::string make_bitfield(const std::vector<byte_range>& written, std::int64_t file_size, std::int64_t piece_size) {
    const std::int64_t pieces = piece_count(file_size, piece_size);
    // Takes (pieces + 7) / 8 bytes, all zero at first: 3 pieces need one byte, 9 need two.
    std::string bits(static_cast<std::size_t>((pieces + 7) / 8), '\0');
    const std::vector<byte_range> ranges = merged(written);
    std::size_t r = 0;
    for (std::int64_t i = 0; i < pieces; ++i) {
        const std::int64_t begin = i * piece_size;
        const std::int64_t end = std::min(begin + piece_size, file_size);
        while (r < ranges.size() && ranges[r].second <= begin) ++r;
        // Merged ranges never touch, so at most one can hold a piece whole. With file_size 2500,
        // piece_size 1000 and the range [1000,2500), pieces 1 and 2 are set (piece 2 ends at
        // 2500), giving the byte 0x60.
        if (r < ranges.size() && ranges[r].first <= begin && ranges[r].second >= end) {
            bits[static_cast<std::size_t>(i / 8)] |= static_cast<char>(0x80 >> (i % 8));
        }
    }
    return bits;
}

std::vector<byte_range> bitfield_ranges(const std::string& bitfield, std::int64_t piece_num, std::int64_t piece_size,
                                        std::int64_t file_size) {
    std::vector<byte_range> ranges;
    // Never reads past the bitfield, even when piece_num asks for more bits than it holds.
    const std::int64_t pieces = std::min<std::int64_t>(piece_num, static_cast<std::int64_t>(bitfield.size()) * 8);
    auto is_set = [&](std::int64_t i) {
        return (static_cast<unsigned char>(bitfield[static_cast<std::size_t>(i / 8)]) & (0x80 >> (i % 8))) != 0;
    };
    for (std::int64_t i = 0; i < pieces;) {
        if (!is_set(i)) {
            ++i;
            continue;
        }
        std::int64_t j = i;
        while (j + 1 < pieces && is_set(j + 1)) ++j;
        const std::int64_t begin = i * piece_size;
        // A run of set pieces i..j becomes one range, its end clipped to file_size: bits 0x60 with
        // pieces of 1000 and file_size 2500 give [1000,2500).
        const std::int64_t end = std::min((j + 1) * piece_size, file_size);
        if (begin < end) ranges.emplace_back(begin, end);
        i = j + 1;
    }
    return ranges;
}

entry resume_record::to_entry() const {
    entry e(entry::dictionary_t);
    e["bitfield"] = entry(bitfield);
    e["file_size"] = entry(file_size);
    e["final_url"] = entry(final_url);
    e["piece_num"] = entry(piece_num);
    e["piece_size"] = entry(piece_size);
    return e;
}

std::string resume_record::encode() const { return bencode(to_entry()); }

bool resume_record::from_entry(const entry& e, resume_record& record) {
    const entry* bits = typed_key(e, "bitfield", entry::string_t);
    const entry* size = typed_key(e, "file_size", entry::int_t);
    const entry* url = typed_key(e, "final_url", entry::string_t);
    const entry* num = typed_key(e, "piece_num", entry::int_t);
    const entry* piece = typed_key(e, "piece_size", entry::int_t);
    if (!bits || !size || !url || !num || !piece) return false;
    // piece_count returns 0 for a piece_size of 0, so without this check a record with piece_size
    // 0 and piece_num 0 would pass.
    if (piece->integer() <= 0 || size->integer() < 0) return false;
    if (num->integer() != piece_count(size->integer(), piece->integer())) return false;
    // bitfield_ranges reads up to piece_num bits, so the bitfield must hold at least that many.
    if (static_cast<std::int64_t>(bits->string().size()) < (num->integer() + 7) / 8) return false;

    // The record is filled only after every check has passed, so a failed check leaves it
    // unchanged.
    record.bitfield = bits->string();
    record.file_size = size->integer();
    record.final_url = url->string();
    record.piece_num = num->integer();
    record.piece_size = piece->integer();
    return true;
}

bool resume_record::decode(const char* data, std::size_t size, resume_record& record) {
    return from_entry(bdecode(data, data + size), record);
}

bool write_resume_file(detail::native_file& file, const std::wstring& path, const resume_record& record) {
    boost::system::error_code ec;
    if (!file.is_open()) {
        // The open creates a missing meta file and takes the exclusive lock, so a second writer of
        // the same path fails here.
        file.open(path, detail::native_file::read_write, ec);
        if (ec) return false;
    }
    const std::string bytes = record.encode();
    // Writes from offset 0 every time; a short or failed write returns false.
    return file.write(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), ec) ==
           static_cast<std::int64_t>(bytes.size());
}

bool read_resume_file(detail::native_file& file, const std::wstring& path, resume_record& record, bool& restored) {
    restored = false;
    // Closing first drops any earlier descriptor and lock, so the size and bytes below come from
    // the file just opened.
    file.close();
    boost::system::error_code ec;
    file.open(path, detail::native_file::read_write, ec);
    if (ec) return false;
    // The size of the file that was opened, not of whatever the path names.
    const std::int64_t size = file.size(ec);
    if (ec) return false;
    // An empty meta file means a fresh start, not damage.
    if (size == 0) return true;
    // A meta record is a few hundred bytes; anything far larger is no record.
    if (size > 64 * 1024 * 1024) return false;

    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (file.read(0, &bytes[0], static_cast<std::uint32_t>(size), ec) != size) return false;
    // Decodes into a local copy, so the record changes only when the decoded record is sound.
    resume_record decoded;
    if (!resume_record::decode(bytes.data(), bytes.size(), decoded)) return false;
    record = decoded;
    restored = true;
    return true;
}

void discard_resume_file(detail::native_file& file, const std::wstring& path) {
    file.close();
    detail::folder_entry(detail::narrow(path)).remove();
}

}  // namespace dlhttp
