// The file dialog's arguments and its test hook; the dialog itself is the backend's.
#include "ui/CFileDialog.h"
#include "ui/TestHooks.h"

// Null strings are stored as empty ones; the unnamed size argument is ignored.
CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName, DWORD dwFlags,
                         const char* lpszFilter, CWnd* pParentWnd, DWORD, BOOL bVistaStyle)
    : m_bOpenFileDialog(bOpenFileDialog),
      m_strDefExt(lpszDefExt ? lpszDefExt : ""),
      m_strFileName(lpszFileName ? lpszFileName : ""),
      m_dwFlags(dwFlags),
      m_strFilter(lpszFilter ? lpszFilter : ""),
      m_pParentWnd(pParentWnd),
      m_bVistaStyle(bVistaStyle) {}

INT_PTR CFileDialog::DoModal() {
    ui::test::FileDialogRequest request;
    request.bOpenFileDialog = m_bOpenFileDialog;
    request.defExt = m_strDefExt;
    request.fileName = m_strFileName;
    request.flags = m_dwFlags;
    request.filter = m_strFilter;
    request.pOwner = m_pParentWnd;
    request.bVistaStyle = m_bVistaStyle;
    CString path;
    bool confirmed = false;
    // RunNativeDialog sets m_strPathName itself, while a responder's answer arrives in path and is
    // copied only when confirmed, so its cancel keeps the earlier path.
    if (!ui::test::AnswerFileDialog(request, path, confirmed))
        confirmed = RunNativeDialog() != FALSE;
    else if (confirmed)
        m_strPathName = path;
    return confirmed ? IDOK : IDCANCEL;
}

CString CFileDialog::GetFileName() const {
    // Both separators count, so "a\b/c.bin" gives "c.bin"; a path without one is returned whole.
    const auto slash = m_strPathName.find_last_of("/\\");
    return slash == CString::npos ? m_strPathName : CString(m_strPathName.substr(slash + 1));
}

// "Binary|*.bin|All|*.*||" gives two filters: after the second pair only "|" is left, and its
// empty description ends the loop. Null gives an empty list.
std::vector<CFileDialog::Filter> CFileDialog::ParseFilter(const char* lpszFilter) {
    std::vector<Filter> filters;
    if (!lpszFilter) return filters;
    std::string_view rest(lpszFilter);
    // Pairs "description|patterns|", ended by an empty field.
    while (!rest.empty()) {
        const auto bar1 = rest.find('|');
        // A description with no bar after it has no pattern and is dropped.
        if (bar1 == std::string_view::npos || bar1 == 0) break;
        const auto bar2 = rest.find('|', bar1 + 1);
        // The last pattern may lack its closing bar: "Binary|*.bin" still gives one filter, the
        // pattern running to the end.
        const std::string_view patterns =
            rest.substr(bar1 + 1, bar2 == std::string_view::npos ? std::string_view::npos : bar2 - bar1 - 1);
        filters.push_back({CString(rest.substr(0, bar1)), CString(patterns)});
        if (bar2 == std::string_view::npos) break;
        rest.remove_prefix(bar2 + 1);
    }
    return filters;
}

// Strips one "*" and then one ".": "*.bin" becomes "bin", while "*.*" leaves "*" and gives an
// empty suffix.
CString CFileDialog::GetDefaultSuffix() const {
    std::string_view ext(m_strDefExt);
    if (ext.starts_with("*")) ext.remove_prefix(1);
    if (ext.starts_with(".")) ext.remove_prefix(1);
    // "*" or a pattern is no suffix.
    if (ext.find_first_of("*?") != std::string_view::npos) return CString();
    return CString(ext);
}
