#pragma once
// One writer per device among our programs (kq308.exe and the dialog, any
// session): a named kernel mutex per device path, held while the device is open.
#include <windows.h>

#include <string>

namespace kq308::win32 {

// The mutex's name for a device path: the same for any spelling of the path's case.
std::string DeviceLockName(const std::string& path);

// The lock's handle, to be closed when the device is; null with a reason when
// another program holds the device or the lock cannot be made.
HANDLE LockDevice(const std::string& path, std::string& error);

}  // namespace kq308::win32
