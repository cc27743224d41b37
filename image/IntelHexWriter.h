#pragma once
// Intel HEX export of an image: data records of 16 bytes from address 0, an
// extended linear address record only where an address passes 64 KB, and the
// end-of-file record. Lines end in CR LF, the format's classic line end, which
// srec_cat and objcopy read as well as LF.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kq308 {

std::string FormatIntelHex(const std::uint8_t* data, std::size_t size);

}  // namespace kq308
