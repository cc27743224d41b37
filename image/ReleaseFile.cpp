// A release's image file against its manifest entry.
#include "image/ReleaseFile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image/IntelHex.h"
#include "image/Sha256.h"
#include "platform/FileIo.h"

namespace kq308 {
namespace {

// Pads to four digits, so 0x3A becomes "003A". The manifest reader accepts only this form, which
// lets checksums be compared as text.
std::string Checksum4(std::uint16_t checksum) {
    char text[8];
    std::snprintf(text, sizeof text, "%.4X", static_cast<unsigned>(checksum));
    return text;
}

}  // namespace

bool ReadReleaseFile(const char* path, std::vector<std::uint8_t>& bytes, std::string& error) {
    InputFile file;
    if (!file.Open(path, error)) return false;
    std::vector<std::uint8_t> read;
    std::array<std::uint8_t, 65536> chunk{};
    for (;;) {
        const long long n = file.Read(chunk.data(), chunk.size(), error);
        if (n < 0) return false;
        if (n == 0) break;
        read.insert(read.end(), chunk.begin(), chunk.begin() + n);
        // Checked after each chunk, so at most one chunk beyond the limit is ever held. A file of
        // exactly the limit passes, and `bytes` is not touched on failure.
        if (read.size() > kMaxReleaseFileSize) {
            error = std::string(path) + ": longer than " + std::to_string(kMaxReleaseFileSize) +
                    " bytes, which no release image is";
            return false;
        }
    }
    bytes = std::move(read);
    return true;
}

bool LoadImageFromBytes(ImageBytes image, std::span<const std::uint8_t> file, bool hex, std::string& error) {
    auto staging = std::make_unique<std::array<std::uint8_t, kImageSize>>();
    if (!hex) {
        staging->fill(0x00);
        // The smaller size keeps the copy inside the staging image; a shorter file leaves the 0x00
        // fill as its padding.
        std::memcpy(staging->data(), file.data(), std::min(file.size(), kImageSize));
    } else {
        staging->fill(0xFF);
        HexImport import(staging->data());
        // An empty file skips Feed and goes straight to Finish, which fails for want of an
        // end-of-file record. Finish is needed only while the result is More; after Done, the rest
        // of the file does not matter.
        auto result = file.empty() ? HexImport::EResult::More
                                   : import.Feed(reinterpret_cast<const char*>(file.data()), file.size());
        if (result == HexImport::EResult::More) result = import.Finish();
        if (result == HexImport::EResult::Failed) {
            error = import.Error();
            return false;
        }
    }
    std::memcpy(image.data(), staging->data(), kImageSize);
    return true;
}

// Size and SHA-256 come from the file's bytes but the checksum from the loaded image, so the
// caller must pass the image that was loaded from this same file.
ReleaseImage DescribeReleaseFile(const std::string& path, bool hex, std::span<const std::uint8_t> file,
                                 ConstImageBytes image) {
    return ReleaseImage{path, hex ? "hex" : "bin", file.size(), Checksum4(ImageChecksum(image)), Sha256Hex(file)};
}

// Collects the differences instead of stopping at the first, joined by "; ". The checksum is
// compared only if the file loads, since without an image there is nothing to sum.
std::string VerifyReleaseFile(const ReleaseImage& entry, std::span<const std::uint8_t> file, ImageBytes image) {
    std::string differences;
    const auto differs = [&](const std::string& what) { differences += (differences.empty() ? "" : "; ") + what; };
    if (file.size() != entry.size)
        differs("its size is " + std::to_string(file.size()) + " bytes, not the manifest's " +
                std::to_string(entry.size));
    if (const std::string sha256 = Sha256Hex(file); sha256 != entry.sha256)
        differs("its SHA-256 is " + sha256 + ", not the manifest's " + entry.sha256);
    auto staging = std::make_unique<std::array<std::uint8_t, kImageSize>>();
    std::string error;
    if (!LoadImageFromBytes(*staging, file, entry.format == "hex", error)) {
        differs(std::string("it does not load as ") + (entry.format == "hex" ? "Intel HEX" : "a raw image") + ": " +
                error);
    } else if (const std::string checksum = Checksum4(ImageChecksum(*staging)); checksum != entry.checksum) {
        differs("its image's checksum is " + checksum + ", not the manifest's " + entry.checksum);
    }
    // The caller's image changes only when nothing differs, so an image that loaded well but has
    // the wrong hash never reaches it.
    if (differences.empty()) std::memcpy(image.data(), staging->data(), kImageSize);
    return differences;
}

}  // namespace kq308
