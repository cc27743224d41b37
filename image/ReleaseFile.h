#pragma once
// A release's image file held against its manifest entry: the bytes are read
// once, measured, and loaded from memory, so what is checked is what is sent.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/Image.h"
#include "image/ReleaseManifest.h"

namespace kq308 {

// The whole file, refused past kMaxReleaseFileSize. Error names the file.
bool ReadReleaseFile(const char* path, std::vector<std::uint8_t>& bytes, std::string& error);

// Loads an image from a file's bytes as its format asks (the raw file padded
// with 0x00, or Intel HEX), as LoadBinImage and LoadHexImage load a file. On
// failure the image is unchanged and error tells why (a HEX file's line).
bool LoadImageFromBytes(ImageBytes image, std::span<const std::uint8_t> file, bool hex, std::string& error);

// The entry a file and its image would have, for `kq308 manifest`.
ReleaseImage DescribeReleaseFile(const std::string& path, bool hex, std::span<const std::uint8_t> file,
                                 ConstImageBytes image);

// Loads the file into `image` and holds it against the entry. Empty when its
// size, SHA-256 and the image's checksum are all the entry's; else one text
// naming each that differs ("its size is 16383 bytes, not 16384; its SHA-256
// is ..., not ...") or why it does not load; the image is then unchanged.
std::string VerifyReleaseFile(const ReleaseImage& entry, std::span<const std::uint8_t> file, ImageBytes image);

}  // namespace kq308
