#pragma once
// kq308's two streams. Every failure is one line on stderr, whatever bytes a
// file name holds; standard output remembers its first failed write, so a
// command can tell that what it printed was lost (a full disk, a closed pipe).

#include <cstddef>
#include <string>
#include <string_view>

namespace kq308::cli {

// Control characters and DEL as C escapes (\n, \t, \x1b, ...), the C1
// controls too (U+0080 to U+009F as \u0080, a lone byte 0x80 to 0x9F as
// \x80), backslash untouched; other bytes, UTF-8 included, stay as they are.
std::string EscapeControls(std::string_view text);

// text with spaces after it up to width bytes (columns of plain ASCII texts).
// The columns a UTF-8 text takes on a terminal: East Asian wide characters
// two, combining marks none, every other character one.
std::size_t DisplayWidth(std::string_view text);

std::string Pad(std::string text, std::size_t width);
// The same with the spaces before it: numbers in a column.
std::string PadLeft(std::string text, std::size_t width);

// "kq308: MESSAGE" on stderr, escaped to one line.
void PrintError(std::string_view message);

// Gives standard output a buffer of its own, so that each PrintOut reaches
// the terminal in one write. Called before anything is written.
void BufferStdout();

// Writes and flushes; after the first failure nothing more is written and
// the result is false.
bool PrintOut(std::string_view text);
// Flushes standard output (anything printed outside PrintOut included); false
// when some output was lost, with the reason.
bool StdoutIntact(std::string& reason);

// Whether path names the file standard output writes (never a terminal or a
// pipe). Per platform: cli/posix, cli/win32.
bool IsStandardOutput(const std::string& path);

}  // namespace kq308::cli
