// Standard output's file on Windows: its handle's identity against the path's.
#include <windows.h>

#include "cli/Output.h"
#include "platform/win32/UniqueHandle.h"

namespace kq308::cli {

bool IsStandardOutput(const std::string& path) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    // A console, pipe or missing handle gives false here, before the path is opened at all.
    if (!out || out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(out, &a))
        return false;
    // Zero access asks for attributes only, and full sharing tolerates other open handles on the
    // file; OPEN_EXISTING keeps the check from creating it.
    win32::UniqueHandle file(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // Comparing identities rather than names lets another spelling or a hard link match.
    return file.IsValid() && GetFileInformationByHandle(file.Get(), &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace kq308::cli
