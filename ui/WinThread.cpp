// Worker threads on the standard library's threads (every backend).
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "ui/CWinThread.h"

namespace {
std::atomic<int> g_running{0};
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int, UINT, DWORD, void*) {
    auto thread = std::make_unique<CWinThread>();
    CWinThread* handle = thread.get();
    g_running.fetch_add(1);
    try {
        std::thread([pfnThreadProc, pParam, owned = std::move(thread)]() mutable {
            pfnThreadProc(pParam);
            owned.reset();
            g_running.fetch_sub(1, std::memory_order_release);
        }).detach();
    } catch (const std::system_error&) {
        g_running.fetch_sub(1);
        return nullptr;
    }
    return handle;
}

int AfxGetRunningThreadCount() {
    return g_running.load(std::memory_order_acquire);
}
