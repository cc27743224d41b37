#include "platform/Terminal.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kq308 {
bool StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}
bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

namespace {
// A terminal that gives no name, or calls itself dumb (Emacs' shell, some
// editors' and CI runners' consoles), would print the sequences as text.
bool TermTakesSequences() {
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}
}  // namespace

// Such a terminal takes the sequences as it is; nothing to switch or restore.
TerminalSequences::TerminalSequences() : m_active(StdoutIsTerminal() && TermTakesSequences()) {}
TerminalSequences::~TerminalSequences() = default;
}  // namespace kq308
