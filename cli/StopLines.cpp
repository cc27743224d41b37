// Preparing the immediate-stop lines.
#include "cli/StopLines.h"

#include <cstring>
#include <string>

namespace kq308::cli {
namespace {

// Adds no NUL, so readers must go by `length`. With a capacity of 1024, a line of 1500 bytes keeps
// 1024, the last turned into '\n'; an empty line gives length 0.
void Copy(const std::string& line, char* buffer, std::size_t capacity, std::size_t& length) {
    length = line.size() < capacity ? line.size() : capacity;
    std::memcpy(buffer, line.data(), length);
    // A line cut short still ends the line.
    if (length == capacity && length > 0) buffer[length - 1] = '\n';
}

}  // namespace

void PrepareStopLines(std::span<const flash::StopCause> signals, std::span<PreparedStopLines> lines,
                      ComposeStopLines compose, void* context) {
    // Ends with the shorter span: surplus signals get no lines, surplus slots stay untouched.
    for (std::size_t i = 0; i < signals.size() && i < lines.size(); ++i) {
        std::string err, out;
        compose(signals[i], err, out, context);
        Copy(err, lines[i].err, sizeof lines[i].err, lines[i].errLength);
        Copy(out, lines[i].out, sizeof lines[i].out, lines[i].outLength);
    }
}

}  // namespace kq308::cli
