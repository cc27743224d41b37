/*
 * Formats and loads text into the string, each call replacing the whole content.
 */
#include "ui/CString.h"

#include <cstdarg>
#include <cstdio>

#include "res/DialogTemplate.h"
#include "res/i18n/Tr.h"

void CString::Format(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    // Measuring consumes a va_list, so it gets a copy and args stays fresh for the writing pass.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    if (length < 0) {
        clear();
    } else {
        resize(static_cast<std::size_t>(length));
        // The extra byte is the terminator, which lands on the string's own.
        std::vsnprintf(data(), static_cast<std::size_t>(length) + 1, pszFormat, args);
    }
    va_end(args);
}

BOOL CString::LoadString(UINT nID) {
    const char* text = kq308::res::FindString(static_cast<int>(nID));
    if (text) text = kq308::i18n::Tr(text);
    assign(text ? text : "");
    return text ? TRUE : FALSE;
}
