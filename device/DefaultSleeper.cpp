/*
 * Hands out the sleeper in force at the moment of each call: the one last set, or else a single
 * static object that lives as long as the process. The pointer is atomic, so one thread may set it
 * while another reads it.
 */
#include <atomic>

#include "device/Sleeper.h"
#include "platform/Sleep.h"

namespace kq308 {
namespace {

class PlatformSleeper final : public ISleeper {
public:
    void Pause(unsigned milliseconds) override { SleepAtLeast(milliseconds); }
};

// Not owned: whoever sets a sleeper keeps it alive until it is replaced and no caller still holds
// the reference.
std::atomic<ISleeper*> g_defaultSleeper{nullptr};

}  // namespace

ISleeper& SystemSleeper() {
    static PlatformSleeper sleeper;
    return sleeper;
}

ISleeper& DefaultSleeper() {
    ISleeper* sleeper = g_defaultSleeper.load();
    return sleeper ? *sleeper : SystemSleeper();
}

void SetDefaultSleeper(ISleeper* sleeper) {
    g_defaultSleeper.store(sleeper);
}

}  // namespace kq308
