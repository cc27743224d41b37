#pragma once
// Debug texts of the Win32 HID layer go to the system debugger (as Windows
// tools expect) and to the process's debug sink (kq308 --verbose, tests).

#include <string_view>

namespace kq308::win32 {
void EmitSystemDebugText(std::string_view text);
}
