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

std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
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
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
        }
    }
    return out;
}

std::string Pad(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string PadLeft(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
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
