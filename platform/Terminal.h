#pragma once
// Whether the standard streams go to a terminal (progress bar) or elsewhere
// (plain lines). Implemented in platform/posix and platform/win32.

namespace kq308 {
bool StdoutIsTerminal();
bool StderrIsTerminal();
}  // namespace kq308
