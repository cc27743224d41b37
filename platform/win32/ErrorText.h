#pragma once
// The system's text for a Win32 error code, without the trailing period and
// line end, or "system error N" when the system has none.
#include <string>

namespace kq308::win32 {
std::string ErrorText(unsigned long code);
}
