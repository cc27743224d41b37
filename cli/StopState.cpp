// The stop signals' phase, count and lines, whatever the platform.
#include "cli/StopState.h"

#include <atomic>

#include "cli/StopSignals.h"

namespace kq308::cli {
namespace {

constexpr int kMaxSignals = 3;

enum Phase : int { kCounted, kImmediate };

std::atomic<int> g_phase{kCounted};
std::atomic<int> g_count{0};
std::atomic<int> g_last{-1};
// Written only while the phase is Counted, read by a handler only in the
// Immediate phase, which the release store in StopImmediately publishes.
PreparedStopLines g_prepared[kMaxSignals];

static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free atomics");

int LastSlot() {
    const int last = g_last.load();
    return last < 0 ? 0 : last;
}

}  // namespace

int TakeStopSignal(int slot) {
    if (g_phase.load(std::memory_order_acquire) == kImmediate)
        WriteStopLinesAndEnd(g_prepared[slot], PlatformStopSignals()[static_cast<std::size_t>(slot)].exitCode);
    g_last.store(slot);
    return g_count.fetch_add(1) + 1;
}

void StopImmediately(ComposeStopLines compose, void* context) {
    g_phase.store(kCounted, std::memory_order_release);
    PrepareStopLines(PlatformStopSignals(), g_prepared, compose, context);
    g_phase.store(kImmediate, std::memory_order_release);
    // A signal that came while the lines were prepared was only counted.
    if (g_count.load() > 0) WriteStopLinesAndEnd(g_prepared[LastSlot()], LastStopSignal().exitCode);
}

void CountStopSignals() {
    g_phase.store(kCounted, std::memory_order_release);
    g_count.store(0);
}

int StopSignalCount() {
    return g_count.load();
}

flash::StopCause LastStopSignal() {
    return PlatformStopSignals()[static_cast<std::size_t>(LastSlot())];
}

}  // namespace kq308::cli
