// Message boxes and file dialogs: the system's own, shown on the window's
// (user-interface) thread after the test hooks had their say; a worker that
// asks waits for the answer.
#include <windows.h>
#include <commdlg.h>

#include <string>

#include "ui/CFileDialog.h"
#include "ui/TestHooks.h"
#include "ui/win32/Win32Backend.h"

// The request is built on the calling thread, since its last argument records whether a worker is
// asking; after the hand-over that could no longer be told. An id of 0 means no UI thread is
// known, and the caller then does not count as a worker.
int CWnd::MessageBox(const char* lpszText, const char* lpszCaption, UINT nType) {
    const DWORD ui = ui::win32::UiThreadId();
    const ui::test::MessageBoxRequest request =
        ui::test::MakeMessageBoxRequest(*this, lpszText, lpszCaption, nType, ui != 0 && ui != GetCurrentThreadId());
    int result = IDOK;
    HWND owner = m_hWnd;
    ui::win32::RunOnWindowThread(owner, [&] {
        // A test hook that answers writes its choice to result, and no box appears.
        if (ui::test::AnswerMessageBox(request, result)) return;
        result = ::MessageBoxA(owner, request.text.c_str(), request.caption.c_str(), nType);
    });
    return result;
}

BOOL CFileDialog::RunNativeDialog() {
    // "Description|pattern|...||" becomes the NUL-separated pairs of OPENFILENAME.
    std::string filter;
    for (const Filter& f : ParseFilter(m_strFilter.c_str())) {
        filter += f.description;
        filter.push_back('\0');
        filter += f.patterns;
        filter.push_back('\0');
    }
    // One more NUL ends the list: "Text|*.txt||" becomes Text, NUL, *.txt, NUL, NUL. With no
    // filters this NUL is all there is, which the size test below turns into a null pointer.
    filter.push_back('\0');
    std::string file(4096, '\0');
    // The buffer carries the suggested name in and the chosen path out. Copying at most 4095
    // characters keeps the final NUL.
    m_strFileName.copy(file.data(), file.size() - 1);
    const CString suffix = GetDefaultSuffix();

    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    BOOL confirmed = FALSE;
    ui::win32::RunOnWindowThread(owner, [&] {
        OPENFILENAMEA ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = owner;
        ofn.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = static_cast<DWORD>(file.size());
        ofn.lpstrDefExt = suffix.empty() ? nullptr : suffix.c_str();
        ofn.Flags = m_dwFlags | OFN_EXPLORER | OFN_ENABLESIZING;
        confirmed = m_bOpenFileDialog ? GetOpenFileNameA(&ofn) : GetSaveFileNameA(&ofn);
    });
    // Cancelling leaves m_strPathName as it was.
    if (!confirmed) return FALSE;
    m_strPathName = CString(file.c_str());
    return TRUE;
}
