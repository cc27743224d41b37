// kq308's stderr lines and its watch over standard output.
#include "cli/Output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace kq308::cli {
namespace {
int g_stdoutErrno = 0;
bool g_stdoutFailed = false;

void NoteFailure() {
    if (g_stdoutFailed) return;
    g_stdoutFailed = true;
    g_stdoutErrno = errno;
}
}  // namespace

namespace {

// The length of the valid UTF-8 sequence at text[i] (overlong forms,
// surrogates and values past U+10FFFF are not), or 0.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escaped[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = Utf8Length(text, i);
            if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                // U+0080 to U+009F: the C1 controls, which a terminal obeys as it obeys ESC.
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
                out += escaped;
                ++i;
            } else if (length > 0) {
                out.append(text.substr(i, length));
                i += length - 1;
            } else if (c <= 0x9F) {
                // A lone C1 byte, which a terminal in an 8-bit character set obeys.
                std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
            continue;
        }
        if (c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
            continue;
        }
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

std::size_t DisplayWidth(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        if (c >= 0x0300 && c <= 0x036F) continue;  // combining marks
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

std::string Pad(std::string text, std::size_t width) {
    if (const std::size_t columns = DisplayWidth(text); columns < width) text.append(width - columns, ' ');
    return text;
}

std::string PadLeft(std::string text, std::size_t width) {
    if (const std::size_t columns = DisplayWidth(text); columns < width) text.insert(0, width - columns, ' ');
    return text;
}

void PrintError(std::string_view message) {
    const std::string line = "kq308: " + EscapeControls(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The C runtime of Windows leaves standard output unbuffered on a console, so
// fwrite hands the console one byte per write: slow, and a console that reads
// escape sequences per write (Wine's) shows them as text.
void BufferStdout() {
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

bool PrintOut(std::string_view text) {
    if (g_stdoutFailed) return false;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        NoteFailure();
        return false;
    }
    return true;
}

bool StdoutIntact(std::string& reason) {
    errno = 0;
    if (!g_stdoutFailed && (std::fflush(stdout) != 0 || std::ferror(stdout))) NoteFailure();
    if (!g_stdoutFailed) return true;
    reason =
        "cannot write to standard output: " + std::string(g_stdoutErrno ? std::strerror(g_stdoutErrno) : "write error");
    return false;
}

}  // namespace kq308::cli
