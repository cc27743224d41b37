// Stop signals on POSIX: sigaction handlers that count and, before the
// transfer, write prepared lines and _exit.
#include "cli/StopSignals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "cli/StopState.h"

namespace kq308::cli {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr flash::StopCause kStopSignals[] = {
    {"SIGINT", 128 + SIGINT}, {"SIGTERM", 128 + SIGTERM}, {"SIGHUP", 128 + SIGHUP}};
constexpr int kCount = sizeof kSignals / sizeof kSignals[0];

void WriteAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

// The last resort after a second stop signal: by then the program ends within
// a report or two; one that cannot (its output blocked, a hung disk) ends here.
constexpr unsigned kSecondSignalGraceSeconds = 10;

extern "C" void OnGraceOver(int) {
    static constexpr char kText[] = "kq308: still running 10 s after the second stop signal; ended now\n";
    WriteAll(STDERR_FILENO, kText, sizeof kText - 1);
    ::_exit(LastStopSignal().exitCode);
}

extern "C" void OnStopSignal(int signalNumber) {
    const int savedErrno = errno;
    int slot = 0;
    while (slot < kCount && kSignals[slot] != signalNumber) ++slot;
    if (slot == kCount) return;
    if (TakeStopSignal(slot) == 2) ::alarm(kSecondSignalGraceSeconds);
    errno = savedErrno;
}

void Ignore(int signalNumber) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(signalNumber, &ignore, nullptr);
}

}  // namespace

std::span<const flash::StopCause> PlatformStopSignals() {
    return kStopSignals;
}

void WriteStopLinesAndEnd(const PreparedStopLines& lines, int exitCode) {
    WriteAll(STDOUT_FILENO, lines.out, lines.outLength);
    WriteAll(STDERR_FILENO, lines.err, lines.errLength);
    ::_exit(exitCode);
}

void IgnoreOutputSignals() {
    Ignore(SIGPIPE);
    Ignore(SIGXFSZ);
}

void InstallStopHandlers() {
    IgnoreOutputSignals();

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal waits until the first is counted.
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) ::sigaction(s, &action, nullptr);

    struct sigaction grace {};
    grace.sa_handler = OnGraceOver;
    sigemptyset(&grace.sa_mask);
    ::sigaction(SIGALRM, &grace, nullptr);
}

void ReleaseStopHandlers(int) {}

}  // namespace kq308::cli
