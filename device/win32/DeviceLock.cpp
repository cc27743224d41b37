// The device lock on Windows. Its existence is the lock, not its ownership:
// a mutex's ownership is tied to a thread, and the transfer may close the
// device on another thread than the one that opened it. The kernel drops the
// name with the last handle, so a crashed program frees the device.
#include "device/win32/DeviceLock.h"

#include <cstdint>
#include <cstdio>

namespace kq308::win32 {

std::string DeviceLockName(const std::string& path) {
    // FNV-1a keeps the name short and free of backslashes, which a kernel
    // object's name may not hold; paths compare without case.
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : path) {
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        hash = (hash ^ c) * 1099511628211ull;
    }
    char name[64];
    std::snprintf(name, sizeof name, "Global\\KQ308Updater-device-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

HANDLE LockDevice(const std::string& path, std::string& error) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, DeviceLockName(path).c_str());
    const DWORD code = GetLastError();
    if (mutex && code == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        mutex = nullptr;
    }
    if (!mutex) {
        // A lock that an elevated program made exists, so the device is in
        // use, even where this program may not open the lock.
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_ACCESS_DENIED)
            error = path + " is in use by another program";
        else
            error = "cannot lock " + path + ": system error " + std::to_string(code);
    }
    return mutex;
}

}  // namespace kq308::win32
