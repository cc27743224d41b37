#pragma once
// CFileDialog: the system's file open or save dialog. Filters in the Windows
// "Description|pattern|...||" syntax; the first entry is selected.

#include <vector>

#include "ui/CWnd.h"

class CFileDialog : public CObject {
public:
    CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt = nullptr, const char* lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* lpszFilter = nullptr,
                CWnd* pParentWnd = nullptr, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);

    // IDOK when the user chose a file, IDCANCEL otherwise. A save dialog with
    // OFN_OVERWRITEPROMPT asks before an existing file is chosen. The default
    // extension (a leading "*." or "." is ignored) is appended to a name
    // typed without one. Test responders (ui/TestHooks.h) answer first.
    virtual INT_PTR DoModal();
    CString GetPathName() const { return m_strPathName; }
    CString GetFileName() const;

    struct Filter {
        CString description;
        CString patterns;  // ";"-separated, e.g. "*.bin"
    };
    static std::vector<Filter> ParseFilter(const char* lpszFilter);
    // The default extension without "*." or ".", e.g. "bin".
    CString GetDefaultSuffix() const;

    BOOL m_bOpenFileDialog;
    CString m_strDefExt;
    CString m_strFileName;  // initial name
    DWORD m_dwFlags;
    CString m_strFilter;
    CWnd* m_pParentWnd;
    BOOL m_bVistaStyle;

private:
    // backend: the real dialog; TRUE with m_strPathName set when confirmed.
    BOOL RunNativeDialog();
    CString m_strPathName;
};
