// The format a file name asks for.
#include "image/ImageFile.h"

#include <algorithm>
#include <cctype>

namespace kq308 {

// Picks the image format from the file name's extension alone, never from its content.
bool IsIntelHexName(std::string_view name) {
    const std::string_view::size_type dot = name.find_last_of('.');
    // A dot before the last separator belongs to a directory: "out.hex/image" is no HEX name.
    if (dot == std::string_view::npos || name.find_first_of("/\\", dot) != std::string_view::npos) return false;
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == "hex" || ext == "ihex";
}

bool SaveImageFile(ConstImageBytes image, const std::string& path, std::string& error) {
    return IsIntelHexName(path) ? SaveHexImage(image, path.c_str(), error) : SaveBinImage(image, path.c_str(), error);
}

}  // namespace kq308
