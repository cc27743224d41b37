// Intel HEX import: what it takes, what it rejects (with the line), and that a
// rejected file leaves the image and the loaded flag alone.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "flash/Downloader.h"
#include "image/IntelHex.h"
#include "image/IntelHexWriter.h"
#include "tests/support/TempDir.h"

namespace {

// Declared ahead of its definition further down so that the export test can use it; the default
// limit may stand only here, since C++ does not allow a default argument to be repeated in the
// definition.
std::string Parse(const std::string& file, std::size_t chunk, std::vector<unsigned char>& image,
                  std::uint64_t limit = kq308::HexImport::kMaxFileSize);

using kq308::kImageSize;
using kq308::test::TempDir;
using Bytes = std::vector<unsigned char>;

const char* const kEof = ":00000001FF\n";

Bytes Image(const CDownloader& d) {
    return Bytes(d.GetImage(), d.GetImage() + kImageSize);
}

// Builds the expected image from the erased state plus the few bytes a file sets. The offsets must
// lie below kImageSize, as the indexing is unchecked.
Bytes AllFF(std::map<std::size_t, unsigned char> set = {}) {
    Bytes image(kImageSize, 0xFF);
    for (auto [offset, value] : set) image[offset] = value;
    return image;
}

TEST(HexDigits, ValuesAndRejects) {
    EXPECT_EQ(kq308::HexDigitValue('0'), 0);
    EXPECT_EQ(kq308::HexDigitValue('9'), 9);
    EXPECT_EQ(kq308::HexDigitValue('A'), 10);
    EXPECT_EQ(kq308::HexDigitValue('f'), 15);
    // The rejected characters sit next to the accepted ranges: '/' and ':' enclose the decimal
    // digits, '@' and 'G' the upper-case letters, '`' and 'g' the lower-case ones.
    for (char c : {'G', 'g', ' ', ':', '/', '@', '`', '\0'}) EXPECT_EQ(kq308::HexDigitValue(c), -1) << c;
    EXPECT_EQ(kq308::HexByteAt("ab", 0), 0xAB);
    EXPECT_EQ(kq308::HexByteAt("xAB", 1), 0xAB);
    // A bad digit in either half makes the whole byte invalid, and -1 cannot be mistaken for a
    // byte, whose values run from 0 to 255.
    EXPECT_EQ(kq308::HexByteAt("G1", 0), -1);
    EXPECT_EQ(kq308::HexByteAt("1G", 0), -1);
    EXPECT_EQ(kq308::HexByteAt("41", 1), -1);  // one digit short
    EXPECT_EQ(kq308::HexByteAt("41", 2), -1);
}

struct GoodCase {
    const char* name;
    std::string file;
    // The full expected buffer, so a byte written to a wrong offset shows as well as a missing
    // one.
    Bytes image;
};

TEST(HexImport, AcceptedFiles) {
    // An array instead of a std::string, because a string built from the literal alone would end
    // at the first NUL; sizeof minus one later keeps both NULs and drops only the terminator. The
    // first record here is valid, so reading on would put 1 to 4 over the expected 0xAA and 0xBB.
    static constexpr char kAfterEof[] = ":0400000001020304F2\nnot a record\n:zz\n\0\0";
    // The record :0400000001020304F2 puts four bytes at address 0. Its bytes before the checksum
    // sum to 0x04 + 0x0A = 0x0E, and 0xF2 brings the total to 0x100, that is 0x00 in eight bits.
    const std::map<std::size_t, unsigned char> oneToFour = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    // A segment address counts in units of 16 bytes, so 0x0100 moves the data to 0x1000. Records
    // take effect in file order: where two overlap, the later bytes stay and the untouched rest of
    // the earlier record remains, giving AA BB 03 04.
    const GoodCase cases[] = {
        {"four bytes", std::string(":0400000001020304F2\n") + kEof, AllFF(oneToFour)},
        {"lower case", std::string(":02000000aabb99\n") + kEof, AllFF({{0, 0xAA}, {1, 0xBB}})},
        {"extended linear address 0", std::string(":020000040000FA\n:0400000001020304F2\n") + kEof, AllFF(oneToFour)},
        {"extended segment address 0x0100", std::string(":020000020100FB\n:0400000001020304F2\n") + kEof,
         AllFF({{0x1000, 1}, {0x1001, 2}, {0x1002, 3}, {0x1003, 4}})},
        {"start addresses ignored",
         std::string(":0400000300001234B3\n:0400000500001234B1\n:0400000001020304F2\n") + kEof, AllFF(oneToFour)},
        {"last four bytes", std::string(":043FFC000A0B0C0D93\n") + kEof,
         AllFF({{0x3FFC, 0xA}, {0x3FFD, 0xB}, {0x3FFE, 0xC}, {0x3FFF, 0xD}})},
        {"later record wins", std::string(":0400000001020304F2\n:02000000AABB99\n") + kEof,
         AllFF({{0, 0xAA}, {1, 0xBB}, {2, 3}, {3, 4}})},
        {"CR alone, CRLF and LF line ends", ":020010001122BB\r:02000000AABB99\r\n:0400000001020304F2\n:00000001FF",
         AllFF({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {0x10, 0x11}, {0x11, 0x22}})},
        {"empty and blank lines skipped, blanks before a record allowed",
         std::string("\n\r\n \t\n \t:0400000001020304F2\n:02000000AABB99\n") + kEof,
         AllFF({{0, 0xAA}, {1, 0xBB}, {2, 3}, {3, 4}})},
        {"UTF-8 byte-order mark at the start", std::string("\xEF\xBB\xBF:02000000AABB99\n") + kEof,
         AllFF({{0, 0xAA}, {1, 0xBB}})},
        {"trailing blanks and a final Ctrl-Z", ":02000000AABB99 \t\n:00000001FF\x1A", AllFF({{0, 0xAA}, {1, 0xBB}})},
        {"nothing after the end-of-file record is read",
         std::string(":02000000AABB99\n") + kEof + std::string(kAfterEof, sizeof kAfterEof - 1),
         AllFF({{0, 0xAA}, {1, 0xBB}})},
        {"empty data record", std::string(":00400000C0\n:02000000AABB99\n") + kEof, AllFF({{0, 0xAA}, {1, 0xBB}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        CDownloader d;
        ASSERT_EQ(d.LoadHexFile(dir.Write("in.hex", c.file).c_str()), 1) << d.GetLastError();
        EXPECT_EQ(Image(d), c.image);
        EXPECT_EQ(d.IsFileLoaded(), 1);
    }
}

TEST(HexImport, ChecksumOfTheFourByteRecord) {
    TempDir dir;
    CDownloader d;
    ASSERT_EQ(d.LoadHexFile(dir.Write("in.hex", std::string(":0400000001020304F2\n") + kEof).c_str()), 1);
    // Four of the 16384 bytes of 0xFF give way to 1, 2, 3 and 4: 0x3FC000 - 0x3FC + 0x0A =
    // 0x3FBC0E, cut to 0xBC0E.
    EXPECT_EQ(d.GetChecksum(), 0xBC0E);
}

// The lengths in the expected errors count the colon: a record with n data bytes has 11 + 2n
// characters, so 19 for 0x04 and 43 for 0x10. Columns start at 1 and count the colon too.
struct BadCase {
    const char* name;
    std::string file;
    std::string error;  // what follows "<path>: "
};

// Every kind of fault the import rejects, with the line it names.
const BadCase kBadFiles[] = {
    {"wrong record checksum", std::string(":0400000001020304F3\n") + kEof,
     "line 1: record checksum is 0xF3, expected 0xF2"},
    {"non-hex digit", std::string("\n:04000000010203G4F2\n") + kEof, "line 2: 'G' at column 16 is not a hex digit"},
    {"blank inside a record", std::string(": 0400000001020304F2\n") + kEof,
     "line 1: ' ' at column 2 is not a hex digit"},
    {"text after a record", std::string(":0400000001020304F2 x\n") + kEof,
     "line 1: ' ' at column 20 is not a hex digit"},
    {"control character",
     std::string(":04000000010203\x01"
                 "4F2\n") +
         kEof,
     "line 1: character 0x01 at column 16 is not a hex digit"},
    {"fewer digits than the byte count", std::string(":04000000010203F2\n") + kEof,
     "line 1: record has 17 characters, expected 19 for its byte count 0x04"},
    {"more digits than the byte count", std::string(":0400000001020304F200\n") + kEof,
     "line 1: record has 21 characters, expected 19 for its byte count 0x04"},
    {"short record whose byte count reaches into the next line",
     std::string(":10000000DD07E02291AEA2D688\nB19DC3F51CAECF5\n") + kEof,
     "line 1: record has 27 characters, expected 43 for its byte count 0x10"},
    {"end-of-file record without checksum", ":00000001\n:00000001FF\n",
     "line 1: record is too short: 9 of at least 11 characters"},
    {"lone colon", std::string(":\n") + kEof, "line 1: record is too short: 1 of at least 11 characters"},
    {"unknown record type", std::string(":00000006FA\n") + kEof, "line 1: unknown record type 0x06"},
    {"extended address of three bytes", std::string(":03000004000000F9\n") + kEof,
     "line 1: extended address record has 3 data bytes, expected 2"},
    {"data at 0x4000", std::string(":0440000001020304B2\n") + kEof,
     "line 1: data at 0x4000 to 0x4003 lies outside the image (0x0000 to 0x3FFF)"},
    {"data crossing 0x4000", std::string(":043FFE0001020304B5\n") + kEof,
     "line 1: data at 0x3FFE to 0x4001 lies outside the image (0x0000 to 0x3FFF)"},
    {"data above 64 KB", std::string(":020000040001F9\r\n:0400000001020304F2\r\n") + kEof,
     "line 2: data at 0x10000 to 0x10003 lies outside the image (0x0000 to 0x3FFF)"},
    {"line count with CR alone", "\r\r:0400000001020304F3\r:00000001FF\r",
     "line 3: record checksum is 0xF3, expected 0xF2"},
    {"line count with CRLF", ":0400000001020304F2\r\n\r\n:0400000001020304F3\r\n:00000001FF\r\n",
     "line 3: record checksum is 0xF3, expected 0xF2"},
    {"no end-of-file record", ":0400000001020304F2\n",
     "line 1: file ends without an end-of-file record (:00000001FF); it may be truncated"},
    {"cut in the middle of a record", ":0400000001020304F2\n:0400000001",
     "line 2: record has 11 characters, expected 19 for its byte count 0x04"},
    {"blank lines only", "\n  \n\t",
     "line 3: file ends without an end-of-file record (:00000001FF); it may be truncated"},
    // Lines that are neither blank nor records: skipping one could drop a record.
    {"comment line", std::string("; built by hand\n:02000000AABB99\n") + kEof,
     "line 1: not a record: begins with ';' instead of ':'"},
    {"damaged start code", std::string(":02000000AABB99\n;0400000001020304F2\n") + kEof,
     "line 2: not a record: begins with ';' instead of ':'"},
    {"output of yes", "y\ny\ny\n", "line 1: not a record: begins with 'y' instead of ':'"},
    {"NUL before a record", std::string("\0:02000000AABB99\n", 17) + kEof,
     "line 1: not a record: begins with character 0x00 instead of ':'"},
    {"NUL line between records", std::string(":02000000AABB99\n\0\n", 18) + kEof,
     "line 2: not a record: begins with character 0x00 instead of ':'"},
    {"NUL after the blanks of a line", std::string(":02000000AABB99\n \t\0\n", 20) + kEof,
     "line 2: not a record: begins with character 0x00 instead of ':'"},
    {"NUL after a record", std::string(":02000000AABB99\0\n", 17) + kEof,
     "line 1: character 0x00 at column 16 is not a hex digit"},
    {"byte-order mark on a later line", std::string(":02000000AABB99\n\xEF\xBB\xBF:0400000001020304F2\n") + kEof,
     "line 2: not a record: begins with character 0xEF instead of ':'"},
    {"broken byte-order mark", std::string("\xEF\xBB:02000000AABB99\n") + kEof,
     "line 1: not a record: begins with character 0xEF instead of ':'"},
    {"columns count the blanks before the record", std::string("\t  :04000000010203G4F2\n") + kEof,
     "line 1: 'G' at column 19 is not a hex digit"},
    // A file without data would flash an erased image.
    {"end-of-file record only", kEof,
     "line 1: no data records before the end-of-file record; the image would be all 0xFF"},
    {"no data but addresses and an empty data record",
     std::string("\xEF\xBB\xBF:020000040000FA\n:0400000500001234B1\n:00400000C0\n") + kEof,
     "line 4: no data records before the end-of-file record; the image would be all 0xFF"},
    {"empty file", "", "file is empty: an Intel HEX file ends with an end-of-file record (:00000001FF)"},
};

// Runs each bad file twice, against a new downloader and against a loaded one, because the rule
// that a rejected file changes nothing has to hold from both states.
TEST(HexImport, RejectedFilesNameTheLineAndChangeNothing) {
    TempDir dir;
    const std::string good = dir.Write("good.hex", std::string(":02000000AABB99\n") + kEof);
    for (const auto& c : kBadFiles) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("bad.hex", c.file);
        CDownloader fresh;
        EXPECT_EQ(fresh.LoadHexFile(path.c_str()), 0);
        EXPECT_EQ(fresh.IsFileLoaded(), 0);
        EXPECT_EQ(Image(fresh), AllFF());
        // rfind with position 0 matches only at the start, so the message must begin with the
        // path, the line and the reason; text after that is free.
        EXPECT_EQ(fresh.GetLastError().rfind(path + ": " + c.error, 0), 0u) << fresh.GetLastError();

        CDownloader loaded;
        ASSERT_EQ(loaded.LoadHexFile(good.c_str()), 1);
        // Several bad files hold a valid data record before the fault, such as 1 to 4 at address 0
        // in the one without an end-of-file record. If records went straight into the live image,
        // these bytes would replace 0xAA and 0xBB here.
        EXPECT_EQ(loaded.LoadHexFile(path.c_str()), 0);
        EXPECT_EQ(loaded.IsFileLoaded(), 1);
        EXPECT_EQ(Image(loaded), AllFF({{0, 0xAA}, {1, 0xBB}}));
    }
}

TEST(HexExport, ReadsBackAndAddsAnUpperAddressOnlyPast64K) {
    Bytes image(kImageSize);
    // The added i >> 7 shifts the pattern every 128 bytes, so neighbouring 256-byte blocks differ
    // and a record written 256 bytes off does not read back as equal.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 31 + (i >> 7));
    const std::string text = kq308::FormatIntelHex(image.data(), image.size());
    EXPECT_EQ(text.find(":02000004"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 13), ":00000001FF\r\n");
    Bytes back;
    ASSERT_EQ(Parse(text, 4096, back), "ok");
    EXPECT_EQ(back, image);

    // Past 64 KB (never for an image, but the writer is general): one extended
    // linear address record, just before the first record above 0xFFFF.
    const Bytes large(0x10000 + 20, 0x11);
    const std::string big = kq308::FormatIntelHex(large.data(), large.size());
    const std::size_t upper = big.find(":020000040001F9\r\n");
    ASSERT_NE(upper, std::string::npos);
    EXPECT_EQ(big.find(":02000004", upper + 1), std::string::npos);
    // The address record takes 15 characters plus CR and LF, so the next record begins at upper +
    // 17: 16 bytes at low address 0x0000, whose real address is 0x10000.
    EXPECT_EQ(big.substr(upper + 17, 9), ":10000000");
    EXPECT_NE(big.find(":0400100011111111A8\r\n:00000001FF\r\n"), std::string::npos);
}

TEST(HexImport, MissingFileChangesNothing) {
    TempDir dir;
    CDownloader d;
    const std::string missing = dir.File("missing.hex");
    EXPECT_EQ(d.LoadHexFile(missing.c_str()), 0);
    EXPECT_EQ(d.IsFileLoaded(), 0);
    EXPECT_EQ(d.GetChecksum(), 0xC000);
    EXPECT_NE(d.GetLastError().find(missing), std::string::npos);
}

// The parser sees a file in chunks of whatever size the system returns; the
// result must not depend on where the chunks split lines or line ends.
std::string Parse(const std::string& file, std::size_t chunk, Bytes& image, std::uint64_t limit) {
    // The buffer is reset to the erased state first, so that a caller can reuse one vector for
    // several parses without bytes from an earlier file showing through.
    image.assign(kImageSize, 0xFF);
    kq308::HexImport import(image.data(), limit);
    auto result = kq308::HexImport::EResult::More;
    // Feeding stops at the first result other than More, and the last chunk is cut to what
    // remains. The chunk must not be 0, or the position would not advance. An empty file never
    // enters the loop and is judged by Finish alone.
    for (std::size_t at = 0; at < file.size() && result == kq308::HexImport::EResult::More; at += chunk)
        result = import.Feed(file.data() + at, std::min(chunk, file.size() - at));
    // Finish is called only while the importer still wants input: that the file has ended, perhaps
    // without an end-of-file record, is something Feed cannot know.
    if (result == kq308::HexImport::EResult::More) result = import.Finish();
    return result == kq308::HexImport::EResult::Done ? "ok" : import.Error();
}

TEST(HexImport, ChunkBoundariesDoNotMatter) {
    std::vector<std::string> files = {
        ":020000040000FA\r\n:10001000000102030405060708090A0B0C0D0E0F68\r\n; note\r\r\n"
        ":02000000AABB99   \t\r:0400000001020304F2\n\n:00000001FF\r\n",
        std::string(":020010001122BB") + std::string(600, ' ') + "\r\n" + std::string(700, 'x') + "\r:00000001FF \x1A",
        std::string(":020010001122BB") + std::string(600, '0') + "\n:00000001FF\n",
        std::string(":020010001122BB\r") + std::string(1000, ' ') + "q\n:00000001FF\n",
    };
    // Adding the rejected files checks that line and column numbers too stay the same wherever a
    // chunk ends.
    for (const auto& c : kBadFiles) files.push_back(c.file);
    for (const auto& file : files) {
        SCOPED_TRACE(file.substr(0, 60));
        Bytes whole, split;
        const std::string expected = Parse(file, file.size() + 1, whole);
        // Chunk 1 puts a boundary between any two bytes, also inside CRLF and inside the
        // three-byte mark; the larger sizes leave a varying part of a line to be carried over.
        for (std::size_t chunk = 1; chunk <= 24; ++chunk) {
            ASSERT_EQ(Parse(file, chunk, split), expected) << "chunk " << chunk;
            if (expected == "ok") {
                ASSERT_EQ(split, whole) << "chunk " << chunk;
            }
        }
    }
}

TEST(HexImport, InputWithoutAnEndWithinTheLimitIsRefused) {
    // Endless input would otherwise be read forever; the limit is made small
    // here so that the fixture shows its edge. The end-of-file record with its
    // line end may reach the limit exactly; whatever follows it is not read.
    const std::string record = ":02000000AABB99\n";
    // Sixteen bytes of data record and twelve of end-of-file record make a limit of 28. With one
    // blank in front, the digits still end at byte 28 but the line end falls on byte 29, and that
    // is refused.
    const std::string fits = record + kEof;
    const auto limit = fits.size();
    const std::string refused = "no end-of-file record within the first " + std::to_string(limit) +
                                " bytes; an Intel HEX file of a 16 KB image is far smaller";
    struct Case {
        const char* name;
        std::string file;
        std::string result;
    } const cases[] = {
        {"ends at the limit, then garbage", fits + std::string(1000, 'y'), "ok"},
        {"ends one byte past the limit", " " + fits, refused},
        {"endless blank lines", std::string(10000, '\n'), refused},
        {"records repeated", record + record + record, refused},
        {"a fault within the limit keeps its own error", record + ";" + std::string(1000, '\n'),
         "line 2: not a record: begins with ';' instead of ':'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image;
        // The sizes put the limit at different places in a chunk: 7 divides 28, so a chunk ends
        // exactly on it, and the full size brings the limit and the bytes beyond it in one Feed.
        for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, limit, c.file.size()})
            EXPECT_EQ(Parse(c.file, chunk, image, limit), c.result) << "chunk " << chunk;
    }
}

TEST(HexImport, LongLinesStreamAcrossChunks) {
    // Longer than any read: a blank line of several chunks is skipped, a
    // record line padded past every buffer still counts, and an overlong record
    // reports its full length.
    TempDir dir;
    CDownloader d;
    std::string file(3 * 1024 * 1024, ' ');
    file += "\n\t:02000000AABB99" + std::string(300 * 1024, ' ') + "\n" + kEof;
    ASSERT_EQ(d.LoadHexFile(dir.Write("long.hex", file).c_str()), 1) << d.GetLastError();
    EXPECT_EQ(Image(d), AllFF({{0, 0xAA}, {1, 0xBB}}));

    const std::string overlong =
        dir.Write("overlong.hex", "\n:02000000AABB99" + std::string(200000, 'A') + "\n" + kEof);
    EXPECT_EQ(d.LoadHexFile(overlong.c_str()), 0);
    EXPECT_NE(d.GetLastError().find("line 2: record has 200015 characters, expected 15"), std::string::npos)
        << d.GetLastError();
}

}  // namespace
