#pragma once
// The program under test, run as a child with its stdout and stderr captured
// and, when asked, under another user id.

#include <sys/types.h>
#include <chrono>
#include <string>
#include <vector>

namespace e2e {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // uid < 0 keeps the emulator's own user; otherwise the child drops every
    // group and takes uid as its user and group id before exec.
    bool Start(const std::vector<std::string>& argv, int uid, std::string& error);
    int OutputFd() const { return m_outFd; }  // readable: call ReadOutput
    int ExitFd() const { return m_pidFd; }    // readable once the child ended
    void ReadOutput();
    bool OutputClosed() const { return m_outFd < 0; }
    // Collects the exit status once ExitFd() is readable; false while running.
    bool Reap();
    void Kill();
    bool Exited() const { return m_bExited; }
    int ExitCode() const { return m_nExitCode; }  // -signal when killed
    const std::string& Output() const { return m_strOutput; }
    std::chrono::nanoseconds ExitTime() const { return m_ExitTime; }

private:
    pid_t m_pid = -1;
    int m_pidFd = -1;
    int m_outFd = -1;
    bool m_bExited = false;
    int m_nExitCode = 0;
    std::string m_strOutput;
    std::chrono::nanoseconds m_ExitTime{0};
};

}  // namespace e2e
