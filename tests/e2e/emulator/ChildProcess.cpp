/*
 * Runs a program through fork and exec and gives its caller two descriptors to poll: a pipe
 * carrying stdout and stderr, and a pidfd that turns readable at exit. Start sets up both,
 * ReadOutput drains the pipe one read at a time, and Reap collects the status. Output and exit are
 * tracked apart, so either may end first.
 */
#include "tests/e2e/emulator/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/e2e/emulator/UhidDevice.h"

namespace e2e {

// A child already reaped is not signalled, since its pid may belong to another process by now.
ChildProcess::~ChildProcess() {
    if (m_pid > 0 && !m_bExited) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_outFd >= 0) close(m_outFd);
    if (m_pidFd >= 0) close(m_pidFd);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, int uid, std::string& error) {
    int pipeFds[2];
    // Close-on-exec drops the child's original pipe ends; the dup2 copies lack the flag and
    // survive.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    m_pid = fork();
    if (m_pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (m_pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, STDIN_FILENO);
        if (uid >= 0) {
            // Groups go first: once the uid is dropped, the right to change them is gone.
            if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) {
                dprintf(STDERR_FILENO, "emulator: cannot become uid %d: %s\n", uid, std::strerror(errno));
                _exit(125);
            }
        }
        execv(args[0], args.data());
        dprintf(STDERR_FILENO, "emulator: cannot run %s: %s\n", args[0], std::strerror(errno));
        _exit(127);
    }
    // While the parent held a write end, the read would never report end of file.
    close(pipeFds[1]);
    m_outFd = pipeFds[0];
    m_pidFd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    if (m_pidFd < 0) {
        error = std::string("pidfd_open: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void ChildProcess::ReadOutput() {
    char buffer[4096];
    const ssize_t n = read(m_outFd, buffer, sizeof buffer);
    if (n > 0) {
        m_strOutput.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(m_outFd);
        m_outFd = -1;
    }
}

bool ChildProcess::Reap() {
    if (m_bExited) return true;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
    m_ExitTime = MonotonicNow();
    m_bExited = true;
    // A child killed by SIGKILL yields -9.
    m_nExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return true;
}

void ChildProcess::Kill() {
    if (m_pid > 0 && !m_bExited) kill(m_pid, SIGKILL);
}

}  // namespace e2e
