// Intel HEX import. Strict: before the end-of-file record every line is blank
// or a complete, correct record (blanks may precede its ':'), data must fall
// inside the image, at least one data record must be there, and the file must
// end with an end-of-file record; anything else is an error that names the
// line, so a damaged file can never turn into a plausible image for the device.
#include "image/IntelHex.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image/Image.h"
#include "platform/FileIo.h"

namespace kq308 {
namespace {

// Digit values, and 0x100 for a character that is not a hex digit, so that
// one OR over a record tells whether any character was bad.
constexpr std::array<std::uint32_t, 256> MakeDigitTable() {
    std::array<std::uint32_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        int v = HexDigitValue(static_cast<char>(c));
        table[c] = v < 0 ? 0x100u : static_cast<std::uint32_t>(v);
    }
    return table;
}
constexpr auto kDigit = MakeDigitTable();

inline std::uint32_t Digit(char c) {
    return kDigit[static_cast<unsigned char>(c)];
}

inline bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// Trailing blanks, and the Ctrl-Z that old tools append to a text file.
inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\x1A';
}

const char* FindLineEnd(const char* p, const char* end) {
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* stop = lf ? static_cast<const char*>(lf) : end;
    const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(stop - p));
    return cr ? static_cast<const char*>(cr) : stop;
}

std::string Hex(std::uint64_t value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string SizeText(std::uint64_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string CharacterName(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
    return "character " + Hex(u, 2);
}

}  // namespace

HexImport::EResult HexImport::NotARecord(char c) {
    return Fail("not a record: begins with " + CharacterName(c) + " instead of ':'");
}

HexImport::EResult HexImport::Fail(const std::string& text) {
    m_error = "line " + std::to_string(m_line) + ": " + text;
    m_state = EResult::Failed;
    return m_state;
}

// text: the record's first characters from ':' without trailing blanks, at most
// kMaxRecordLength + 1 of them; length: the record's whole length.
// guessed: text was cut by the byte count rather than at the line end; a bad
// character (a line end among them) then sets *guessed to false, fails nothing,
// and the caller looks for the real line end.
HexImport::EResult HexImport::Record(std::string_view text, std::uint64_t length, bool* guessed) {
    std::uint8_t bytes[(kMaxRecordLength + 1) / 2];
    std::size_t count = (text.size() - 1) / 2;
    std::uint32_t bad = 0;
    for (std::size_t k = 0; k < count; ++k) {
        std::uint32_t value = (Digit(text[1 + 2 * k]) << 4) | Digit(text[2 + 2 * k]);
        bad |= value;
        bytes[k] = static_cast<std::uint8_t>(value);
    }
    if (text.size() % 2 == 0) bad |= Digit(text.back());
    if (bad & 0x1100u) {
        if (guessed) {
            *guessed = false;
            return EResult::More;
        }
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (HexDigitValue(text[i]) < 0)
                return Fail(CharacterName(text[i]) + " at column " + std::to_string(m_indent + i + 1) +
                            " is not a hex digit");
        }
    }
    if (length < 11) return Fail("record is too short: " + std::to_string(length) + " of at least 11 characters");
    const std::size_t n = bytes[0];
    const std::uint64_t expected = 11 + 2 * n;
    if (length != expected)
        return Fail("record has " + std::to_string(length) + " characters, expected " + std::to_string(expected) +
                    " for its byte count " + Hex(n, 2));

    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < n + 4; ++k) sum += bytes[k];
    const std::uint32_t want = (0x100u - (sum & 0xFFu)) & 0xFFu;
    if (bytes[n + 4] != want) return Fail("record checksum is " + Hex(bytes[n + 4], 2) + ", expected " + Hex(want, 2));

    const std::uint32_t offset = (std::uint32_t{bytes[1]} << 8) | bytes[2];
    const std::uint8_t* data = bytes + 4;
    switch (bytes[3]) {
    case 0x00: {
        if (n == 0) return EResult::More;
        const std::uint64_t first = m_base + offset;
        const std::uint64_t last = first + n - 1;
        if (last >= kImageSize)
            return Fail("data at " + Hex(first, 4) + " to " + Hex(last, 4) +
                        " lies outside the image (0x0000 to 0x3FFF)");
        std::memcpy(m_image + first, data, n);
        m_dataSeen = true;
        return EResult::More;
    }
    case 0x01:
        // An erased image is never what a firmware file means to carry.
        if (!m_dataSeen) return Fail("no data records before the end-of-file record; the image would be all 0xFF");
        m_state = EResult::Done;
        return m_state;
    case 0x02:
    case 0x04:
        if (n != 2) return Fail("extended address record has " + std::to_string(n) + " data bytes, expected 2");
        m_base = (std::uint64_t{data[0]} << 8 | data[1]) << (bytes[3] == 0x02 ? 4 : 16);
        return EResult::More;
    case 0x03:
    case 0x05:
        // Start addresses mean nothing to a device that is written from offset 0.
        return EResult::More;
    default:
        return Fail("unknown record type " + Hex(bytes[3], 2));
    }
}

// p points at '\r' or '\n'; returns the first character after the line end.
const char* HexImport::LineEnd(const char* p, const char* end) {
    ++m_line;
    m_indent = 0;
    if (*p++ == '\r') {
        if (p == end)
            m_pendingLf = true;
        else if (*p == '\n')
            ++p;
    }
    return p;
}

void HexImport::Carry(const char* p, std::size_t size) {
    std::size_t room = sizeof m_carry - m_carried;
    std::size_t take = size < room ? size : room;
    std::memcpy(m_carry + m_carried, p, take);
    m_carried += take;
    for (std::size_t i = size; i > 0; --i) {
        if (!IsBlank(p[i - 1])) {
            m_carryContent = m_carryLength + i;
            break;
        }
    }
    m_carryLength += size;
}

HexImport::EResult HexImport::Feed(const char* data, std::size_t size) {
    if (m_state != EResult::More) return m_state;
    const std::uint64_t room = m_maxFileSize - m_fed;
    if (size <= room) {
        m_fed += size;
        return Parse(data, size);
    }
    // An end-of-file record within the limit still ends the file well.
    m_fed = m_maxFileSize;
    if (Parse(data, static_cast<std::size_t>(room)) != EResult::More) return m_state;
    m_error = "no end-of-file record within the first " + SizeText(m_maxFileSize) +
              "; an Intel HEX file of a 16 KB image is far smaller";
    m_state = EResult::Failed;
    return m_state;
}

HexImport::EResult HexImport::Parse(const char* data, std::size_t size) {
    const char* p = data;
    const char* const end = data + size;
    if (m_pendingLf && p < end) {
        m_pendingLf = false;
        if (*p == '\n') ++p;
    }
    while (p < end) {
        switch (m_mode) {
        case EMode::FileStart: {
            // A UTF-8 byte-order mark, as some editors write it, is not part of line 1.
            static constexpr char kBom[] = "\xEF\xBB\xBF";
            if (*p == kBom[m_bomMatched]) {
                ++p;
                if (++m_bomMatched == 3) m_mode = EMode::LineStart;
                break;
            }
            if (m_bomMatched > 0) return NotARecord(kBom[0]);
            m_mode = EMode::LineStart;
            break;
        }
        case EMode::LineStart: {
            if (*p != ':') {
                if (IsLineEnd(*p)) {
                    p = LineEnd(p, end);
                } else if (*p == ' ' || *p == '\t') {
                    ++p;
                    ++m_indent;
                } else {
                    // Whatever else it is (a damaged ':', a NUL, text), skipping
                    // it could drop a record and leave a hole of 0xFF.
                    return NotARecord(*p);
                }
                break;
            }
            // The usual record: its byte count says where its line ends.
            const std::size_t avail = static_cast<std::size_t>(end - p);
            if (avail > 3) {
                std::uint32_t n = (Digit(p[1]) << 4) | Digit(p[2]);
                std::size_t length = 11 + 2 * static_cast<std::size_t>(n);
                if (n < 0x100 && avail > length && IsLineEnd(p[length])) {
                    bool guessed = true;
                    if (Record(std::string_view(p, length), length, &guessed) != EResult::More) return m_state;
                    if (guessed) {
                        p = LineEnd(p + length, end);
                        break;
                    }
                }
            }
            const char* q = FindLineEnd(p, end);
            if (q == end) {
                m_carried = 0;
                m_carryLength = 0;
                m_carryContent = 0;
                Carry(p, avail);
                m_mode = EMode::Record;
                return EResult::More;
            }
            const char* t = q;
            while (t > p && IsBlank(t[-1])) --t;
            const std::size_t length = static_cast<std::size_t>(t - p);
            const std::size_t shown = length < sizeof m_carry ? length : sizeof m_carry;
            if (Record(std::string_view(p, shown), length) != EResult::More) return m_state;
            p = LineEnd(q, end);
            break;
        }
        case EMode::Record: {
            const char* q = FindLineEnd(p, end);
            Carry(p, static_cast<std::size_t>(q - p));
            if (q == end) return EResult::More;
            m_mode = EMode::LineStart;
            if (CarriedRecord() != EResult::More) return m_state;
            p = LineEnd(q, end);
            break;
        }
        }
    }
    return EResult::More;
}

HexImport::EResult HexImport::CarriedRecord() {
    const std::size_t shown = m_carried < m_carryContent ? m_carried : static_cast<std::size_t>(m_carryContent);
    return Record(std::string_view(m_carry, shown), m_carryContent);
}

HexImport::EResult HexImport::Finish() {
    if (m_state != EResult::More) return m_state;
    if (m_mode == EMode::FileStart && m_bomMatched > 0) return NotARecord('\xEF');
    std::uint64_t lastLine = m_indent > 0 ? m_line : m_line - 1;
    if (m_mode == EMode::Record) {
        m_mode = EMode::LineStart;
        if (CarriedRecord() != EResult::More) return m_state;
        lastLine = m_line;
    }
    m_state = EResult::Failed;
    if (lastLine == 0)
        m_error = "file is empty: an Intel HEX file ends with an end-of-file record (:00000001FF)";
    else
        m_error = "line " + std::to_string(lastLine) +
                  ": file ends without an end-of-file record (:00000001FF); it may be truncated";
    return m_state;
}

bool LoadHexImage(ImageBytes image, const char* path, std::string& error) {
    kq308::InputFile file;
    if (!file.Open(path, error)) return false;
    // Parse into a staging image: on any error the image stays as it was.
    auto staging = std::make_unique<std::uint8_t[]>(kq308::kImageSize);
    std::memset(staging.get(), 0xFF, kq308::kImageSize);
    kq308::HexImport import(staging.get());
    constexpr std::size_t kChunk = std::size_t{64} * 1024;
    // Zeroed: Emscripten's library (the web build) lacks make_unique_for_overwrite, and 64 KiB cost nothing.
    auto chunk = std::make_unique<char[]>(kChunk);
    auto result = kq308::HexImport::EResult::More;
    while (result == kq308::HexImport::EResult::More) {
        long long n = file.Read(chunk.get(), kChunk, error);
        if (n < 0) return false;
        result = n == 0 ? import.Finish() : import.Feed(chunk.get(), static_cast<std::size_t>(n));
    }
    if (result == kq308::HexImport::EResult::Failed) {
        error = file.Path() + ": " + import.Error();
        return false;
    }
    std::memcpy(image.data(), staging.get(), kq308::kImageSize);
    return true;
}

}  // namespace kq308
