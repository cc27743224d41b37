// A raw image may hold any bytes, 0x3A (':') first among them, so a leading
// ':' alone must not turn an image into text to parse. Only a first line that
// is shaped like a record marks HEX: ':' and then nothing but hex digits (and
// the trailing blanks the importer allows) up to the line end. Machine code
// after a 0x3A byte runs into a byte outside 0-9, A-F, a-f long before any
// CR or LF, so a real image never passes. A HEX file passes unless its very
// first record is damaged (then only a .hex or .ihex name marks it); a damaged
// later line still makes it HEX, and the importer names that line.
#include "image/ImageFileKind.h"

#include <string>

#include "image/ImageFile.h"
#include "image/IntelHex.h"
#include "platform/FileIo.h"

namespace kq308 {

bool BeginsWithHexRecord(std::string_view head) {
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    const std::string_view::size_type start = head.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || head[start] != ':') return false;
    std::string_view::size_type p = start + 1;
    const std::string_view::size_type digits = p;
    while (p < head.size() && HexDigitValue(head[p]) >= 0) ++p;
    if (p == digits) return false;
    while (p < head.size() && (head[p] == ' ' || head[p] == '\t' || head[p] == '\x1A')) ++p;
    return p == head.size() || head[p] == '\r' || head[p] == '\n';
}

bool IsHexImageFile(const char* path) {
    if (IsIntelHexName(path)) return true;
    InputFile file;
    std::string error;
    if (!file.Open(path, error) || file.Size() < 0) return false;
    char head[kHexSniffLength];
    std::size_t got = 0;
    while (got < sizeof head) {
        const long long n = file.Read(head + got, sizeof head - got, error);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return BeginsWithHexRecord(std::string_view(head, got));
}

}  // namespace kq308
