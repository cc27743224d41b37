#include <atomic>

#include "device/Sleeper.h"

namespace kq308 {
namespace {
std::atomic<ISleeper*> g_defaultSleeper{nullptr};
}

ISleeper& DefaultSleeper() {
    ISleeper* sleeper = g_defaultSleeper.load();
    return sleeper ? *sleeper : SystemSleeper();
}

void SetDefaultSleeper(ISleeper* sleeper) {
    g_defaultSleeper.store(sleeper);
}

}  // namespace kq308
