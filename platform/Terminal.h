#pragma once
// Whether the standard streams go to a terminal (progress bar) or elsewhere
// (plain lines). Each platform answers in its backend folder.

namespace kq308 {
bool StdoutIsTerminal();
bool StderrIsTerminal();
}  // namespace kq308
