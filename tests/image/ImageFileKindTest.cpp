// Which reader a file without a stated format gets: a raw image may begin with
// 0x3A; only a record-shaped first line or a .hex/.ihex name marks HEX.
#include <gtest/gtest.h>

#include <string>

#include "image/ImageFile.h"
#include "image/ImageFileKind.h"
#include "tests/support/TempDir.h"

namespace {

using kq308::test::TempDir;
using namespace std::string_literals;

TEST(ImageFileKind, OnlyARecordShapedFirstLineMarksHex) {
    struct Case {
        const char* name;
        std::string head;
        bool hex;
    };
    const Case cases[] = {
        {"end-of-file record", ":00000001FF", true},
        {"record and line end", ":0400000001020304F2\r\n:00000001FF\r\n", true},
        {"lower-case digits", ":0400000001020304f2\n", true},
        {"byte-order mark, blank lines, indent", "\xEF\xBB\xBF\r\n\n \t:00000001FF\n", true},
        {"trailing blanks and Ctrl-Z", ":00000001FF \t\x1A\n", true},
        {"damaged later line", ":0400000001020304F2\nnot a record\n", true},
        {"first line cut short by the look", ":" + std::string(kq308::kHexSniffLength - 1, '0'), true},
        {"empty", "", false},
        {"blanks only", " \r\n\t", false},
        {"':' alone", ":", false},
        {"':' and a line end", ":\n:00000001FF\n", false},
        {"machine code after 0x3A", "\x3A\x02\x00\x10\xE4\xF5\x90\x0A"s, false},
        {"0x3A, hex digits, then a NUL", ":0400\0\n"s, false},
        {"digits, a blank, more digits", ":04 00\n", false},
        {"text after ':'", ":hello\n", false},
        {"a byte before ':'", "\0:00000001FF\n"s, false},
        {"a UTF-8 mark anywhere but first", "\n\xEF\xBB\xBF:00000001FF\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kq308::BeginsWithHexRecord(c.head), c.hex);
    }
}

TEST(ImageFileKind, NameDecidesFirstThenTheFirstLine) {
    TempDir dir;
    std::string raw3a = "\x3A\x02\x00\x10"s + std::string(16380, '\x5A');
    struct Case {
        const char* name;
        std::string content;
        bool hex;
    };
    const Case cases[] = {
        {"a.hex", "anything", true},          {"A.IHEX", "\x3A\x02"s, true},      {"b.HeX", "", true},
        {"image.bin", ":00000001FF\n", true}, {"noext", "\n:00000001FF\n", true}, {"image.bin.3a", raw3a, false},
        {"x.hex.bin", "\x00\x01"s, false},    {"text.bin", "hello\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kq308::IsHexImageFile(dir.Write(c.name, c.content).c_str()), c.hex);
    }
    // A folder named like a HEX file does not make its files HEX.
    EXPECT_FALSE(kq308::IsIntelHexName("dir.hex/image"));
    EXPECT_FALSE(kq308::IsIntelHexName("dir.hex\\image"));
    // A file that cannot be opened goes to the raw reader, which reports it.
    EXPECT_FALSE(kq308::IsHexImageFile(dir.File("missing.bin").c_str()));
}

}  // namespace
