#pragma once
// Worker threads: AfxBeginThread starts a thread at once; the returned object
// deletes itself when the thread ends (do not keep it).

#include "ui/AfxTypes.h"

using AFX_THREADPROC = UINT (*)(LPVOID pParam);

class CWinThread {
public:
    virtual ~CWinThread() = default;
    BOOL m_bAutoDelete = TRUE;
};

// Null when the thread cannot be started.
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0, void* lpSecurityAttrs = nullptr);
