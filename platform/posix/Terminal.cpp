#include "platform/Terminal.h"

#include <unistd.h>

namespace kq308 {
bool StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}
bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

// A terminal takes the sequences as it is; nothing to switch or restore.
TerminalSequences::TerminalSequences() : m_bActive(StdoutIsTerminal()) {}
TerminalSequences::~TerminalSequences() = default;
}  // namespace kq308
