/*
 * Hands each debug text to the installed sink, else to stderr if that is switched on, else drops
 * it.
 */
#include "device/DebugText.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kq308 {
namespace {

std::mutex g_mutex;
DebugSink g_sink;
std::atomic<int> g_toStderr{-1};  // -1: not decided yet, read KQ308_DEBUG

bool ToStderr() {
    int v = g_toStderr.load();
    if (v < 0) {
        const char* env = std::getenv("KQ308_DEBUG");
        // Unset, empty or starting with 0 means off, so "01" is off too.
        v = (env && *env && *env != '0') ? 1 : 0;
        g_toStderr.store(v);
    }
    return v == 1;
}

}  // namespace

void EmitDebugText(std::string_view text) {
    // Copied under the lock but called outside it, so a sink may itself emit text or replace the
    // sink without deadlock.
    DebugSink sink;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        sink = g_sink;
    }
    if (sink) {
        sink(text);
        return;
    }
    if (ToStderr()) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
}

DebugSink SetDebugSink(DebugSink sink) {
    std::lock_guard<std::mutex> lock(g_mutex);
    DebugSink previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}

void SetDebugTextsToStderr(bool enabled) {
    g_toStderr.store(enabled ? 1 : 0);
}

}  // namespace kq308
