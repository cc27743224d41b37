/*
 * Gives the debugger a null-terminated copy, as a string_view need not end in one.
 */
#include "device/win32/Win32DebugOutput.h"

#include <windows.h>

#include <string>

#include "device/DebugText.h"

namespace kq308::win32 {

void EmitSystemDebugText(std::string_view text) {
    const std::string terminated(text);
    OutputDebugStringA(terminated.c_str());
    EmitDebugText(text);
}

}  // namespace kq308::win32
