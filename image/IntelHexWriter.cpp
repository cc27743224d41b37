/*
 * Turns a block of bytes into Intel HEX text held wholly in memory, then hands that text to the
 * file writer in one piece. FormatIntelHex walks the data and picks the addresses, and
 * AppendRecord encodes each record with its checksum. A record's own address has only 16 bits, so
 * the record with the upper half must come before the data it applies to.
 */
#include "image/IntelHexWriter.h"

#include "image/Image.h"
#include "platform/FileIo.h"

namespace kq308 {
namespace {

constexpr std::size_t kRecordBytes = 16;

void AppendRecord(std::string& out, std::uint8_t type, std::uint16_t address, const std::uint8_t* data,
                  std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::uint8_t sum = 0;
    auto put = [&](std::uint8_t byte) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0F];
        sum = static_cast<std::uint8_t>(sum + byte);
    };
    out += ':';
    put(static_cast<std::uint8_t>(count));
    put(static_cast<std::uint8_t>(address >> 8));
    put(static_cast<std::uint8_t>(address));
    put(type);
    for (std::size_t i = 0; i < count; ++i) put(data[i]);
    // The checksum makes a record's bytes add up to 0 modulo 256: the end record's 00 00 00 01 sum
    // to 1 and get FF, giving ":00000001FF". A sum of 0 gives 0x100, which the cast cuts to 00.
    put(static_cast<std::uint8_t>(0x100 - sum));
    out += "\r\n";
}

}  // namespace

std::string FormatIntelHex(const std::uint8_t* data, std::size_t size) {
    std::string out;
    // A full record takes 45 characters with its line end; the 2 extra records are a partial last
    // one and the end record.
    out.reserve((size / kRecordBytes + 2) * (11 + 2 * kRecordBytes + 2) + 32);
    std::uint64_t upper = 0;
    for (std::uint64_t at = 0; at < size; at += kRecordBytes) {
        if ((at >> 16) != upper) {
            upper = at >> 16;
            const std::uint8_t base[2] = {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)};
            AppendRecord(out, 0x04, 0, base, 2);
        }
        // A record never crosses a 64 KB boundary: 16 divides 65536.
        const std::size_t count = size - at < kRecordBytes ? static_cast<std::size_t>(size - at) : kRecordBytes;
        AppendRecord(out, 0x00, static_cast<std::uint16_t>(at), data + at, count);
    }
    AppendRecord(out, 0x01, 0, nullptr, 0);
    return out;
}

bool SaveHexImage(ConstImageBytes image, const char* path, std::string& error) {
    const std::string text = FormatIntelHex(image.data(), image.size());
    return WriteFileAtomically(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), error);
}

}  // namespace kq308
