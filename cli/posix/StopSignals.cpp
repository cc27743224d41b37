// Stop signals on POSIX: sigaction handlers that count in atomics and, before
// the transfer, write prepared lines and _exit.
#include "cli/StopSignals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "cli/StopLines.h"

namespace kq308::cli {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr StopSignal kStopSignals[] = {{"SIGINT", 128 + SIGINT}, {"SIGTERM", 128 + SIGTERM}, {"SIGHUP", 128 + SIGHUP}};
constexpr int kCount = sizeof kSignals / sizeof kSignals[0];

enum Phase : int { kCounted, kImmediate };

std::atomic<int> g_phase{kCounted};
std::atomic<int> g_count{0};
std::atomic<int> g_last{-1};
// Written only while the phase is Counted, read by the handler only in the
// Immediate phase, which the release store below publishes.
PreparedStopLines g_prepared[kCount];

static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free atomics");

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
    const int last = g_last.load();
    ::_exit(kStopSignals[last < 0 ? 0 : last].exitCode);
}

extern "C" void OnStopSignal(int signalNumber) {
    const int savedErrno = errno;
    int slot = 0;
    while (slot < kCount && kSignals[slot] != signalNumber) ++slot;
    if (slot == kCount) return;
    if (g_phase.load(std::memory_order_acquire) == kImmediate) {
        const PreparedStopLines& p = g_prepared[slot];
        WriteAll(STDOUT_FILENO, p.out, p.outLength);
        WriteAll(STDERR_FILENO, p.err, p.errLength);
        ::_exit(kStopSignals[slot].exitCode);
    }
    g_last.store(slot);
    if (g_count.fetch_add(1) + 1 == 2) ::alarm(kSecondSignalGraceSeconds);
    errno = savedErrno;
}

}  // namespace

void IgnoreBrokenPipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

void InstallStopHandlers() {
    IgnoreBrokenPipe();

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

void StopImmediately(ComposeStopLines compose, void* context) {
    g_phase.store(kCounted, std::memory_order_release);
    PrepareStopLines(kStopSignals, g_prepared, compose, context);
    g_phase.store(kImmediate, std::memory_order_release);
    // A signal that came while the lines were prepared was only counted.
    if (g_count.load() > 0) {
        const int last = g_last.load();
        ::raise(kSignals[last < 0 ? 0 : last]);
    }
}

void CountStopSignals() {
    g_phase.store(kCounted, std::memory_order_release);
    g_count.store(0);
}

int StopSignalCount() {
    return g_count.load();
}

StopSignal LastStopSignal() {
    const int last = g_last.load();
    return kStopSignals[last < 0 ? 0 : last];
}

void ReleaseStopHandlers(int) {}

}  // namespace kq308::cli
