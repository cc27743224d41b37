// What reaches a terminal from a device string or a file name: controls of
// both sets as escapes, any other text as it is.
#include <gtest/gtest.h>

#include <string>

#include "cli/Output.h"

namespace {

TEST(EscapeControls, ControlsOfBothSetsBecomeEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain /dev/hidraw0", "plain /dev/hidraw0"},
        {"a\nb\tc\rd\x1b[31m\x7f", "a\\nb\\tc\\rd\\x1b[31m\\x7f"},
        // C1 as UTF-8: CSI (U+009B) and NEL (U+0085) act like ESC [ and a newline.
        {"SN\xc2\x9b"
         "31m\xc2\x85x",
         "SN\\u009b31m\\u0085x"},
        {"\xc2\x80\xc2\x9f", "\\u0080\\u009f"},
        // Lone C1 bytes, obeyed by a terminal in an 8-bit character set.
        {"\x9b"
         "2J\x85",
         "\\x9b2J\\x85"},
        // Letters whose UTF-8 has bytes 0x80 to 0x9F past the first stay whole.
        {"\xc2\xa0\xc3\xa9\xe2\x82\xac\xe6\x9d\xb1\xf0\x9f\x98\x80",
         "\xc2\xa0\xc3\xa9\xe2\x82\xac\xe6\x9d\xb1\xf0\x9f\x98\x80"},
        // Broken UTF-8 at the end, and bytes above 0x9F that are no letter, stay as they were.
        {"\xe2\x82", "\xe2\\x82"},
        {"\xff\xfe", "\xff\xfe"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(kq308::cli::EscapeControls(text), shown) << text;
}

// A translated table stays aligned: columns counted as a terminal shows them.
TEST(Pad, CountsColumnsNotBytes) {
    const struct {
        const char* text;
        std::size_t width;
    } cases[] = {
        {"result", 6}, {"Ergebnis", 8}, {"résultat", 8}, {"结果", 4}, {"シリアル", 8}, {"e\xCC\x81", 1}, {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(kq308::cli::DisplayWidth(c.text), c.width) << c.text;
    EXPECT_EQ(kq308::cli::Pad("结果", 7), "结果   ");
    EXPECT_EQ(kq308::cli::PadLeft("résultat", 9), " résultat");
    EXPECT_EQ(kq308::cli::Pad("longer", 3), "longer");
}

}  // namespace
