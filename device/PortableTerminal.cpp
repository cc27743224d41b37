// Without a platform answer the streams count as no terminal: plain lines are
// always safe to print.
#include "device/Terminal.h"

namespace kq308 {
bool StdoutIsTerminal() { return false; }
bool StderrIsTerminal() { return false; }
}  // namespace kq308
