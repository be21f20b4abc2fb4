// The resume meta file: record bytes, bitfield conversions, and reading back
// sound and damaged files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "dlhttp/native_file.h"
#include "dlhttp/resume_record.h"

namespace {

namespace fs = boost::filesystem;
using dlhttp::byte_range;
using dlhttp::resume_record;

// The URL is 30 characters long, which is the length prefix "30:" the encoded record below must
// carry for final_url.
const char* const url_text = "http://127.0.0.1:8080/file.bin";

// A 100000-byte file in 16384-byte pieces needs 7 pieces (six full ones and a 1696-byte last one),
// and the range [0, 32768) covers pieces 0 and 1, so the bitfield is the single byte 0xC0.
resume_record example_record() {
    resume_record r;
    r.final_url = url_text;
    r.file_size = 100000;
    r.piece_size = 16384;
    r.piece_num = dlhttp::piece_count(r.file_size, r.piece_size);
    r.bitfield = dlhttp::make_bitfield({{0, 32768}}, r.file_size, r.piece_size);
    return r;
}

TEST(ResumeRecord, ExactBytesOfTheExample) {
    const resume_record r = example_record();
    EXPECT_EQ(r.piece_num, 7);
    ASSERT_EQ(r.bitfield.size(), 1u);
    EXPECT_EQ(static_cast<unsigned char>(r.bitfield[0]), 0xC0);
    // The record is a bencoded dictionary with its keys in sorted order, each string prefixed by
    // its length, so the bytes can be written out exactly.
    const std::string expected = std::string("d8:bitfield1:\xC0") + "9:file_sizei100000e" +
                                 "9:final_url30:" + url_text + "9:piece_numi7e" + "10:piece_sizei16384e" + "e";
    EXPECT_EQ(r.encode(), expected);

    // Decoding the expected text, not r.encode(), shows that decode accepts exactly these bytes.
    resume_record back;
    ASSERT_TRUE(resume_record::decode(expected.data(), expected.size(), back));
    EXPECT_EQ(back.final_url, url_text);
    EXPECT_EQ(back.file_size, 100000);
    EXPECT_EQ(back.piece_size, 16384);
    EXPECT_EQ(back.piece_num, 7);
    EXPECT_EQ(back.bitfield, r.bitfield);
}

// Ranges are half-open, and a piece's bit is set only when the written ranges together cover every
// byte of it.
TEST(ResumeRecord, BitfieldFromWrittenRanges) {
    struct Case {
        std::vector<byte_range> written;
        std::string bits;  // one character per piece
    };
    // 100000 bytes in pieces of 16384: the last piece is [98304, 100000).
    const Case cases[] = {
        {{}, "0000000"},
        {{{0, 16383}}, "0000000"},
        {{{0, 16384}}, "1000000"},
        {{{16384, 32768}, {0, 16384}}, "1100000"},  // unsorted, adjacent
        {{{0, 10000}, {10000, 16384}}, "1000000"},  // two ranges make one piece
        {{{98304, 100000}}, "0000001"},             // the short last piece
        {{{1, 100000}}, "0111111"},
        {{{0, 100000}}, "1111111"},
    };
    // Seven pieces fit in one byte, so every case must give exactly one byte.
    for (const Case& c : cases) {
        const std::string field = dlhttp::make_bitfield(c.written, 100000, 16384);
        ASSERT_EQ(field.size(), 1u);
        std::string bits;
        // Bits run from the most significant bit down, so piece i is tested with 0x80 >> i. For
        // example, piece 6 is 0x02.
        for (int i = 0; i < 7; ++i) bits += (static_cast<unsigned char>(field[0]) & (0x80 >> i)) ? '1' : '0';
        EXPECT_EQ(bits, c.bits);
        // Bit 0x01 would be an eighth piece that does not exist.
        EXPECT_EQ(static_cast<unsigned char>(field[0]) & 0x01, 0);  // spare bit stays clear
    }
}

// 0xD2 is 11010010. Pieces 0 and 1 are adjacent and merge into one range, and piece 6's range ends
// at the file size rather than at 7 * 16384.
TEST(ResumeRecord, RangesFromBitfield) {
    // Pieces 0, 1, 3, 6 of 7 (100000 bytes, 16384 per piece).
    const std::string field(1, static_cast<char>(0xD2));
    // Piece 3 is [3 * 16384, 4 * 16384), which is [49152, 65536).
    const std::vector<byte_range> expected = {{0, 32768}, {49152, 65536}, {98304, 100000}};
    EXPECT_EQ(dlhttp::bitfield_ranges(field, 7, 16384, 100000), expected);
    // Only piece_num bits count; a shorter bitfield gives fewer ranges instead of a read past it.
    EXPECT_EQ(dlhttp::bitfield_ranges(std::string(1, '\xff'), 7, 16384, 100000),
              (std::vector<byte_range>{{0, 100000}}));
    // 20 pieces are asked for, but one byte holds only 8 bits, so pieces 0 to 7 give 8 * 16384 =
    // 131072 bytes.
    EXPECT_EQ(dlhttp::bitfield_ranges(std::string(1, '\xff'), 20, 16384, 400000),
              (std::vector<byte_range>{{0, 131072}}));
}

// Each damaged text is made by replacing one part of a sound encoding. decode must refuse wrong
// types, missing keys, non-positive sizes, a piece_num of 6 or 800 where the sizes give 7, a
// bitfield of 0 bytes where 7 pieces need 1, and lengths or integers that overflow or run past the
// end.
TEST(ResumeRecord, DamagedRecordsAreRefused) {
    const std::string good = example_record().encode();
    // Only the first match is replaced. The EXPECT_NE flags a pattern that no longer occurs in the
    // encoding, which would otherwise make a case test nothing.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"garbage", "not bencode"},
        {"not a dictionary", "li1ee"},
        {"cut off", good.substr(0, good.size() - 5)},
        {"missing bitfield", with("8:bitfield1:\xC0", "")},
        {"missing file_size", with("9:file_sizei100000e", "")},
        {"missing final_url", with(std::string("9:final_url30:") + url_text, "")},
        {"missing piece_num", with("9:piece_numi7e", "")},
        {"missing piece_size", with("10:piece_sizei16384e", "")},
        {"file_size as string", with("9:file_sizei100000e", "9:file_size6:100000")},
        {"bitfield as integer", with("8:bitfield1:\xC0", "8:bitfieldi192e")},
        {"final_url as list", with(std::string("9:final_url30:") + url_text, "9:final_urlle")},
        {"piece size 0", with("10:piece_sizei16384e", "10:piece_sizei0e")},
        {"negative piece size", with("10:piece_sizei16384e", "10:piece_sizei-16384e")},
        {"negative file size", with("9:file_sizei100000e", "9:file_sizei-100000e")},
        {"piece_num too small", with("9:piece_numi7e", "9:piece_numi6e")},
        {"piece_num too large", with("9:piece_numi7e", "9:piece_numi800e")},
        {"bitfield too short", with("8:bitfield1:\xC0", "8:bitfield0:")},
        {"integer overflow", with("9:file_sizei100000e", "9:file_sizei99999999999999999999e")},
        {"string length overflow", with("8:bitfield1:", "8:bitfield99999999999999999999:")},
        {"string past the end", with("8:bitfield1:", "8:bitfield9999:")},
    };
    for (const Case& c : cases) {
        resume_record r;
        EXPECT_FALSE(resume_record::decode(c.text.data(), c.text.size(), r)) << c.what;
    }
    // Spare bytes after the bitfield and bytes after the record do no harm.
    resume_record r;
    // The bitfield grows to two bytes with a spare 0x55, and text follows the record's closing
    // "e".
    const std::string longer = with("8:bitfield1:\xC0", "8:bitfield2:\xC0\x55") + "trailing";
    EXPECT_TRUE(resume_record::decode(longer.data(), longer.size(), r));
}

// Each test gets its own unique temporary folder, removed afterwards. path_ is the wide name
// handed to the resume-file functions, while put and contents reach the same file through its
// narrow name.
class ResumeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / fs::unique_path("dlhttp-resume-%%%%-%%%%");
        fs::create_directories(dir_);
        path_ = dlhttp::detail::widen((dir_ / "target.cfg").string());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The ofstream truncates, so the file holds exactly the given bytes.
    void put(const std::string& data) { std::ofstream((dir_ / "target.cfg").string(), std::ios::binary) << data; }
    std::string contents() const {
        std::ifstream in((dir_ / "target.cfg").string(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    std::wstring path_;
};

// Both writes go through the same open writer. It is closed before reading, since a second
// native_file cannot open the file while another holds it.
TEST_F(ResumeFileTest, WriteThenReadBack) {
    dlhttp::detail::native_file writer;
    resume_record r = example_record();
    ASSERT_TRUE(dlhttp::write_resume_file(writer, path_, r));
    // Rewriting in place keeps one record (the file is not truncated, the length does not change).
    r.bitfield = dlhttp::make_bitfield({{0, 100000}}, r.file_size, r.piece_size);
    ASSERT_TRUE(dlhttp::write_resume_file(writer, path_, r));
    EXPECT_EQ(contents(), r.encode());
    writer.close();

    dlhttp::detail::native_file reader;
    resume_record back;
    bool restored = false;
    ASSERT_TRUE(dlhttp::read_resume_file(reader, path_, back, restored));
    EXPECT_TRUE(restored);
    EXPECT_EQ(back.encode(), r.encode());
    EXPECT_TRUE(reader.is_open());  // stays open for the writes that follow
}

// A missing file is not an error: the read succeeds, clears restored and leaves an empty file
// behind.
TEST_F(ResumeFileTest, MissingFileIsCreatedEmptyAndRestoresNothing) {
    dlhttp::detail::native_file file;
    resume_record r;
    bool restored = true;
    EXPECT_TRUE(dlhttp::read_resume_file(file, path_, r, restored));
    EXPECT_FALSE(restored);
    EXPECT_TRUE(fs::exists(dir_ / "target.cfg"));
}

// The record is cut off inside the bitfield's length prefix.
TEST_F(ResumeFileTest, DamagedFileFailsAndIsDiscarded) {
    put("d8:bitfield1:");
    dlhttp::detail::native_file file;
    resume_record r;
    r.file_size = 42;
    bool restored = true;
    // A failed read still clears restored and leaves the caller's record as it was.
    EXPECT_FALSE(dlhttp::read_resume_file(file, path_, r, restored));
    EXPECT_FALSE(restored);
    EXPECT_EQ(r.file_size, 42);  // untouched
    // Discarding closes the handle as well as removing the file.
    dlhttp::discard_resume_file(file, path_);
    EXPECT_FALSE(file.is_open());
    EXPECT_FALSE(fs::exists(dir_ / "target.cfg"));
    dlhttp::discard_resume_file(file, path_);  // a second removal is harmless
}

// The first handle stays open after its write, so both the read and the write through a second
// handle are refused.
TEST_F(ResumeFileTest, LockedFileCannotBeOpenedTwice) {
    dlhttp::detail::native_file first;
    ASSERT_TRUE(dlhttp::write_resume_file(first, path_, example_record()));
    dlhttp::detail::native_file second;
    resume_record r;
    bool restored = false;
    EXPECT_FALSE(dlhttp::read_resume_file(second, path_, r, restored));
    EXPECT_FALSE(dlhttp::write_resume_file(second, path_, example_record()));
}

// A link at the record's name is never followed, to a file or dangling: the
// record is not read through it, the removal takes the link away (never what
// it names), and the next write makes a file of the engine's own there.
TEST_F(ResumeFileTest, ALinkAtTheRecordsNameIsNeverFollowed) {
    // One link names a file holding a sound record, and the other names nothing.
    const std::string sound = example_record().encode();
    std::ofstream((dir_ / "outside.cfg").string(), std::ios::binary) << sound;
    for (const char* pointsTo : {"outside.cfg", "made-through-link"}) {
        fs::create_symlink(dir_ / pointsTo, dir_ / "target.cfg");
        dlhttp::detail::native_file file;
        resume_record r;
        bool restored = true;
        EXPECT_FALSE(dlhttp::read_resume_file(file, path_, r, restored)) << pointsTo;
        EXPECT_FALSE(restored) << pointsTo;
        dlhttp::discard_resume_file(file, path_);
        EXPECT_FALSE(fs::is_symlink(dir_ / "target.cfg")) << pointsTo;
        // After the removal the write creates a regular file at the name, not one behind a link.
        ASSERT_TRUE(dlhttp::write_resume_file(file, path_, example_record())) << pointsTo;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "target.cfg"))) << pointsTo;
        file.close();
        fs::remove(dir_ / "target.cfg");
    }
    // The file the link named is unchanged, and nothing was created at the dangling link's target.
    std::ifstream in((dir_ / "outside.cfg").string(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), sound);
    EXPECT_FALSE(fs::exists(dir_ / "made-through-link"));
}

// The folder ".missing" does not exist, so the file cannot be created and the write reports
// failure.
TEST_F(ResumeFileTest, WriteFailsWhenTheFileCannotBeOpened) {
    dlhttp::detail::native_file file;
    EXPECT_FALSE(dlhttp::write_resume_file(file, path_ + L".missing/x", example_record()));
}

}  // namespace
