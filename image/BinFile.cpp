// Raw image files: byte n of the file is byte n of the image.
#include <cstring>
#include <memory>

#include "image/Image.h"
#include "platform/FileIo.h"

namespace kq308 {

bool LoadBinImage(ImageBytes image, const char* path, BinLoadInfo& info, std::string& error) {
    kq308::InputFile file;
    if (!file.Open(path, error)) return false;
    // Read aside and commit only a complete read: a failing disk must not
    // leave a half-read image that could then be written into a device.
    auto buffer = std::make_unique<std::uint8_t[]>(kq308::kImageSize);
    std::memset(buffer.get(), 0x00, kq308::kImageSize);
    std::size_t got = 0;
    while (got < kq308::kImageSize) {
        long long n = file.Read(buffer.get() + got, kq308::kImageSize - got, error);
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    std::uint64_t ignored = 0;
    if (got == kq308::kImageSize) {
        long long size = file.Size();
        if (size > static_cast<long long>(kq308::kImageSize)) {
            ignored = static_cast<std::uint64_t>(size) - kq308::kImageSize;
        } else if (size < 0) {
            // A pipe or a device may never end (/dev/zero): one look tells
            // whether anything was left, not how much.
            std::uint8_t probe[4096];
            long long n = file.Read(probe, sizeof probe, error);
            if (n > 0) ignored = static_cast<std::uint64_t>(n);
        }
    }
    std::memcpy(image.data(), buffer.get(), kq308::kImageSize);
    info = BinLoadInfo{ignored, got == 0};
    return true;
}

bool SaveBinImage(ConstImageBytes image, const char* path, std::string& error) {
    return kq308::WriteFileAtomically(path, image.data(), image.size(), error);
}

std::uint16_t ImageChecksum(ConstImageBytes image) {
    unsigned sum = 0;
    for (std::uint8_t byte : image) sum += byte;
    return static_cast<std::uint16_t>(sum & 0xFFFFu);
}

std::string ChecksumText(int checksum) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(checksum) & 0xFFFFu);
    return text;
}

}  // namespace kq308
