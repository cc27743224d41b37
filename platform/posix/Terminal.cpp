#include "platform/Terminal.h"

#include <unistd.h>

namespace kq308 {
bool StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}
bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}
}  // namespace kq308
