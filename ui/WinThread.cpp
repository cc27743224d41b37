// Worker threads on the standard library's threads (every backend).
#include <memory>
#include <system_error>
#include <thread>

#include "ui/CWinThread.h"

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int, UINT, DWORD, void*) {
    auto thread = std::make_unique<CWinThread>();
    // Valid until pfnThreadProc returns, because the thread owns the object and deletes it then.
    CWinThread* handle = thread.get();
    try {
        std::thread([pfnThreadProc, pParam, owned = std::move(thread)]() mutable {
            pfnThreadProc(pParam);
            owned.reset();
        }).detach();
    } catch (const std::system_error&) {
        // The thread could not be started; the unique_ptr has already freed the object.
        return nullptr;
    }
    return handle;
}
