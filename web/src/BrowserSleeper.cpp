// The transfer's pauses over the browser's timers. The module is suspended
// (Asyncify) while the page's event loop runs the timer, so the page stays live.
#include <emscripten.h>

#include "device/Sleeper.h"

namespace kq308 {
namespace {

// Module.kq308Wait is the page's timer (a worker's, where it has one, as hidden
// pages slow their own timers down); setTimeout otherwise. Either may return
// early by the clock's rounding, which the caller makes up.
// clang-format off
EM_ASYNC_JS(void, JsWait, (double milliseconds), {
    const ms = Math.ceil(milliseconds);
    if (Module.kq308Wait) await Module.kq308Wait(ms);
    else await new Promise((resolve) => setTimeout(resolve, ms));
});
// clang-format on

class BrowserSleeper final : public ISleeper {
public:
    void Pause(unsigned milliseconds) override {
        // An absolute deadline: the pause grows with a late timer, never shrinks.
        const double deadline = emscripten_get_now() + milliseconds;
        for (double now = emscripten_get_now(); now < deadline; now = emscripten_get_now()) JsWait(deadline - now);
    }
};

ISleeper* g_override = nullptr;

}  // namespace

ISleeper& SystemSleeper() {
    static BrowserSleeper sleeper;
    return sleeper;
}

ISleeper& DefaultSleeper() {
    return g_override ? *g_override : SystemSleeper();
}

void SetDefaultSleeper(ISleeper* sleeper) {
    g_override = sleeper;
}

}  // namespace kq308
