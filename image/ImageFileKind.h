#pragma once
// Which reader a file chosen without a stated format needs: Intel HEX or a
// raw image. The dialog's one visible open command takes both.

#include <cstddef>
#include <string_view>

namespace kq308 {

// head: the first bytes of a file (up to kHexSniffLength of them). True when,
// after an optional UTF-8 byte-order mark and blank lines or blanks, its
// first line is ':' followed by hex digits alone up to the line's end.
bool BeginsWithHexRecord(std::string_view head);
inline constexpr std::size_t kHexSniffLength = 1024;

// IsIntelHexName (image/ImageFile.h), else BeginsWithHexRecord of the file's first bytes. A file
// that cannot be opened, or a stream whose bytes a look would consume (a
// pipe), is judged by its name alone.
bool IsHexImageFile(const char* path);

}  // namespace kq308
