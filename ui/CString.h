#pragma once
// CString: the framework's narrow string. A std::string with the few members
// the dialogs use; it converts to const char* as the Windows one does.

#include <string>
#include <string_view>

#include "ui/AfxTypes.h"

class CString : public std::string {
public:
    using std::string::string;
    CString() = default;
    CString(const std::string& s) : std::string(s) {}
    CString(std::string&& s) : std::string(std::move(s)) {}

    operator const char*() const { return c_str(); }
    int GetLength() const { return static_cast<int>(size()); }
    BOOL IsEmpty() const { return empty() ? TRUE : FALSE; }
    void Empty() { clear(); }
    // printf-style formatting, replacing the content.
    void Format(const char* pszFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    // Loads a string of the program's string table; FALSE (content emptied) when absent.
    BOOL LoadString(UINT nID);
};
