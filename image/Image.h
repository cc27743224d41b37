#pragma once
// The firmware image on its own: 16384 bytes and what can be done with them
// (raw files, Intel HEX, the checksum). Knows nothing of devices; CDownloader
// joins it to the transfer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kq308 {

inline constexpr std::size_t kImageSize = 0x4000;

using ImageBytes = std::span<std::uint8_t, kImageSize>;
using ConstImageBytes = std::span<const std::uint8_t, kImageSize>;

// Byte sum modulo 65536; an erased image (all 0xFF) gives 0xC000.
std::uint16_t ImageChecksum(ConstImageBytes image);

// The loaders read into a staging image and commit only a complete read: on
// failure the image is unchanged and error names the file and the reason.
// ignoredBytes: bytes past the image that were not taken (for a pipe or a
// device, non-zero when there were any).
bool LoadBinImage(ImageBytes image, const char* path, std::uint64_t& ignoredBytes, std::string& error);
bool LoadHexImage(ImageBytes image, const char* path, std::string& error);
// Replaces the file atomically (see WriteFileAtomically).
bool SaveBinImage(ConstImageBytes image, const char* path, std::string& error);

}  // namespace kq308
