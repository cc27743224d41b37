// The transfer's pauses over the browser's timers. The module is suspended
// (Asyncify) while the page's event loop runs the timer, so the page stays live.
#include <emscripten.h>

#include <cmath>

#include "platform/Sleep.h"

namespace kq308 {
namespace {

// Module.kq308Wait is the page's timer (a worker's, where it has one, as hidden
// pages slow their own timers down); setTimeout otherwise.
// clang-format off
EM_ASYNC_JS(void, JsWait, (int milliseconds), {
    if (Module.kq308Wait) await Module.kq308Wait(milliseconds);
    else await new Promise((resolve) => setTimeout(resolve, milliseconds));
});
// clang-format on

}  // namespace

void SleepAtLeast(unsigned milliseconds) {
    // An absolute deadline: the pause grows with a late timer, never shrinks.
    // Timers fire up to a millisecond late, and some a little early by this
    // clock: the first wait stops short, and zero-delay turns of the event
    // loop make up the rest, so a pause overshoots by a fraction of a millisecond.
    const double deadline = emscripten_get_now() + milliseconds;
    for (double now = emscripten_get_now(); now < deadline; now = emscripten_get_now()) {
        const double remaining = deadline - now;
        JsWait(remaining > 2 ? static_cast<int>(std::floor(remaining)) - 1 : 0);
    }
}

}  // namespace kq308
