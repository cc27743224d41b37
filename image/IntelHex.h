#pragma once
// Intel HEX import: a streaming parser that fills a 16 KB staging image.
// LoadHexImage feeds it a file in chunks and commits the staging
// image only when the whole file was read without an error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kq308 {

// 0 to 15 for '0'-'9', 'A'-'F', 'a'-'f'; -1 for any other character.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The byte written as two hex digits at positions p and p + 1 of line, high
// half first; -1 when either position is past the line or not a hex digit.
constexpr int HexByteAt(std::string_view line, std::size_t p) {
    if (p >= line.size() || line.size() - p < 2) return -1;
    int high = HexDigitValue(line[p]);
    int low = HexDigitValue(line[p + 1]);
    if (high < 0 || low < 0) return -1;
    return high * 16 + low;
}

class HexImport {
public:
    enum class EResult { More, Done, Failed };

    // The most a file may hold before its end-of-file record. The densest text
    // of a full 16 KB image (one-byte records, CR LF) is 240 KiB, a usual one
    // 45 KiB; 64 MiB is far beyond any real file, yet read in a fraction of a
    // second, so endless input (`yes ''`, a pipe that never closes, records
    // repeated forever) ends with an error instead of running forever.
    static constexpr std::uint64_t kMaxFileSize = std::uint64_t{64} << 20;

    // image: kImageSize bytes that the caller has filled (0xFF); data records
    // are written into it as they are read.
    explicit HexImport(std::uint8_t* image, std::uint64_t maxFileSize = kMaxFileSize)
        : m_image(image), m_maxFileSize(maxFileSize) {}
    HexImport(const HexImport&) = delete;
    HexImport& operator=(const HexImport&) = delete;

    // Takes the next part of the file, of any size (lines may span calls).
    // Done once the end-of-file record was read: the rest of the file is not needed.
    // Failed once more than maxFileSize bytes came without one.
    EResult Feed(const char* data, std::size_t size);
    // The file has ended: Done, or Failed when no end-of-file record was read.
    EResult Finish();

    // "line 12: record checksum is 0x3A, expected 0x3B"; empty unless Failed.
    const std::string& Error() const { return m_error; }
    // Line of the file being read, from 1.
    std::uint64_t Line() const { return m_line; }

    // Longest record line: byte count 0xFF.
    static constexpr std::size_t kMaxRecordLength = 11 + 2 * 255;

private:
    enum class EMode { FileStart, LineStart, Record };

    EResult Parse(const char* data, std::size_t size);
    EResult Record(std::string_view text, std::uint64_t length, bool* guessed = nullptr);
    // The record line gathered across Feed calls.
    EResult CarriedRecord();
    EResult Fail(const std::string& text);
    EResult NotARecord(char c);
    const char* LineEnd(const char* p, const char* end);
    void Carry(const char* p, std::size_t size);

    std::uint8_t* m_image;
    std::uint64_t m_maxFileSize;
    std::uint64_t m_fed = 0;
    EResult m_state = EResult::More;
    EMode m_mode = EMode::FileStart;
    bool m_pendingLf = false;
    // Bytes of a UTF-8 byte-order mark matched at the start of the file.
    std::size_t m_bomMatched = 0;
    // Blanks before the ':' of the current line, so columns count from the line's start.
    std::uint64_t m_indent = 0;
    bool m_dataSeen = false;
    std::uint64_t m_line = 1;
    std::uint64_t m_base = 0;
    std::string m_error;

    // A record line that spans Feed calls: its first characters, its length so
    // far and its length without trailing blanks.
    char m_carry[kMaxRecordLength + 1] = {};
    std::size_t m_carried = 0;
    std::uint64_t m_carryLength = 0;
    std::uint64_t m_carryContent = 0;
};

}  // namespace kq308
