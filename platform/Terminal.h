#pragma once
// Whether the standard streams go to a terminal (progress bar) or elsewhere
// (plain lines). Implemented in platform/posix and platform/win32.

namespace kq308 {
bool StdoutIsTerminal();
bool StderrIsTerminal();

// While it lives, standard output's terminal obeys ANSI cursor and erase
// sequences, or Active() says it cannot. A POSIX terminal does unless TERM is
// unset, empty or "dumb"; a Windows console gets virtual-terminal processing
// turned on, and its old mode back when the object goes. Not active when
// standard output is no terminal, or the console refuses the mode (before
// Windows 10) or takes it and prints the sequences all the same (Wine's): the
// caller then writes plain lines, never raw sequences.
class TerminalSequences {
public:
    TerminalSequences();
    ~TerminalSequences();  // NOLINT(performance-trivially-destructible): Windows' gives the mode back
    TerminalSequences(const TerminalSequences&) = delete;
    TerminalSequences& operator=(const TerminalSequences&) = delete;

    bool Active() const { return m_active; }

private:
    bool m_active = false;
    // The console mode to give back; only Windows' consoles have one.
    [[maybe_unused]] bool m_restore = false;
    [[maybe_unused]] unsigned long m_oldMode = 0;
};
}  // namespace kq308
