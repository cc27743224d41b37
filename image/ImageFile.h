#pragma once
// Which format a file name asks for, and saving an image in it.

#include <string>
#include <string_view>

#include "image/Image.h"

namespace kq308 {

// A name ending in .hex or .ihex, in any case: Intel HEX.
bool IsIntelHexName(std::string_view name);

// Intel HEX for a HEX name, else the raw image; replaced atomically.
bool SaveImageFile(ConstImageBytes image, const std::string& path, std::string& error);

}  // namespace kq308
