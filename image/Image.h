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
// The checksum as every front end and record shows it: four upper-case
// hexadecimal digits, "C000".
std::string ChecksumText(int checksum);

// What a raw load found beside the image it took.
struct BinLoadInfo {
    // Bytes past the image that were not taken (for a pipe or a device,
    // non-zero when there were any).
    std::uint64_t ignoredBytes = 0;
    bool empty = false;  // the file had no bytes: the image is all 0x00
};

// The loaders read into a staging image and commit only a complete read: on
// failure the image is unchanged and error names the file and the reason.
bool LoadBinImage(ImageBytes image, const char* path, BinLoadInfo& info, std::string& error);
bool LoadHexImage(ImageBytes image, const char* path, std::string& error);
// Replaces the file atomically (see WriteFileAtomically).
bool SaveBinImage(ConstImageBytes image, const char* path, std::string& error);
// The image as Intel HEX (see IntelHexWriter.h), saved as SaveBinImage saves.
bool SaveHexImage(ConstImageBytes image, const char* path, std::string& error);

}  // namespace kq308
