#include "platform/FileIo.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "platform/win32/ErrorText.h"
#include "platform/win32/UniqueHandle.h"

namespace kq308 {
namespace {

std::string Reason(const char* what, const std::string& path, DWORD code) {
    return path + ": " + what + ": " + win32::ErrorText(code);
}

}  // namespace

struct InputFile::Impl {
    win32::UniqueHandle file;
};

InputFile::InputFile() : m_impl(std::make_unique<Impl>()) {}
InputFile::~InputFile() = default;

bool InputFile::Open(const char* path, std::string& error) {
    m_path = path ? path : "";
    // No sharing: a file that another program holds open is not taken.
    HANDLE h = CreateFileA(m_path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = Reason("cannot open", m_path, GetLastError());
        return false;
    }
    m_impl->file.Reset(h);
    return true;
}

long long InputFile::Read(void* buffer, std::size_t length, std::string& error) {
    DWORD want = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD got = 0;
    if (!ReadFile(m_impl->file.Get(), buffer, want, &got, nullptr)) {
        DWORD code = GetLastError();
        if (code == ERROR_BROKEN_PIPE) return 0;  // a pipe's writer has finished
        error = Reason("cannot read", m_path, code);
        return -1;
    }
    return got;
}

long long InputFile::Size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_impl->file.Get(), &size)) return -1;
    return size.QuadPart;
}

namespace {

// A console interrupt (Ctrl-C, Ctrl-Break, closing the console) waits while a
// temporary file exists, then takes its usual course, so none is left behind.
std::atomic<bool> g_bSaving{false};
HANDLE SaveDoneEvent() {
    static HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    return event;
}
BOOL WINAPI WaitForTheSave(DWORD) {
    if (g_bSaving.load()) WaitForSingleObject(SaveDoneEvent(), 30000);
    return FALSE;
}
class InterruptHold {
public:
    InterruptHold() {
        ResetEvent(SaveDoneEvent());
        g_bSaving = true;
        SetConsoleCtrlHandler(WaitForTheSave, TRUE);
    }
    ~InterruptHold() {
        g_bSaving = false;
        SetEvent(SaveDoneEvent());
        SetConsoleCtrlHandler(WaitForTheSave, FALSE);
    }
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;
};

std::string FullPath(const std::string& path) {
    char full[MAX_PATH * 4];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return n > 0 && n < sizeof full ? std::string(full, n) : path;
}

std::string FolderOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of("/\\");
    if (slash != std::string::npos) return path.substr(0, slash + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);  // "C:name": the drive's current folder
    return "";
}

bool WriteAll(HANDLE file, const std::uint8_t* data, std::size_t size, DWORD& code) {
    while (size > 0) {
        DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr)) {
            code = GetLastError();
            return false;
        }
        if (written == 0) {
            code = ERROR_DISK_FULL;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool SetSize(HANDLE file, long long size) {
    LARGE_INTEGER at{};
    at.QuadPart = size;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

// Opens what the save will write, refusing as a plain open would: a folder, a
// read-only file, a file that another program holds open. Sets missing when
// there is no such file yet.
bool OpenTarget(const std::string& target, win32::UniqueHandle& file, bool& missing, std::string& error) {
    missing = false;
    const DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = target + ": cannot write: it is a folder";
        return false;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        error = Reason("cannot open for writing", target, ERROR_ACCESS_DENIED) + " (the file is read-only)";
        return false;
    }
    file.Reset(CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() != INVALID_HANDLE_VALUE) return true;
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) {
        missing = true;
        return true;
    }
    error = Reason(code == ERROR_PATH_NOT_FOUND ? "cannot create" : "cannot open for writing", target, code);
    return false;
}

// Overwrites an existing file in place (it has other hard links, or its folder
// takes no new files). The space is reserved first, so a full disk fails
// before any byte of the old content changes.
bool WriteInPlace(const std::string& target, win32::UniqueHandle& file, const std::uint8_t* data, std::size_t size,
                  std::string& error) {
    LARGE_INTEGER old{};
    DWORD code = ERROR_SUCCESS;
    if (!GetFileSizeEx(file.Get(), &old)) {
        error = Reason("cannot write", target, GetLastError());
        return false;
    }
    if (old.QuadPart < static_cast<long long>(size) && !SetSize(file.Get(), static_cast<long long>(size))) {
        code = GetLastError();
        SetSize(file.Get(), old.QuadPart);
        error = Reason(("cannot reserve " + std::to_string(size) + " bytes").c_str(), target, code);
        return false;
    }
    LARGE_INTEGER start{};
    bool ok = SetFilePointerEx(file.Get(), start, nullptr, FILE_BEGIN) != 0;
    if (!ok) code = GetLastError();
    ok = ok && WriteAll(file.Get(), data, size, code);
    if (ok && old.QuadPart > static_cast<long long>(size) && !SetEndOfFile(file.Get())) {
        code = GetLastError();
        ok = false;
    }
    if (ok && !FlushFileBuffers(file.Get())) {
        code = GetLastError();
        ok = false;
    }
    if (ok && !file.Close()) {
        code = GetLastError();
        ok = false;
    }
    if (!ok) error = Reason("cannot write", target, code);
    return ok;
}

bool GetIdentity(const char* path, BY_HANDLE_FILE_INFORMATION& info) {
    win32::UniqueHandle file(CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.Get() != INVALID_HANDLE_VALUE && GetFileType(file.Get()) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(file.Get(), &info);
}

}  // namespace

bool IsSameFile(const char* first, const char* second) {
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    if (!first || !second || !GetIdentity(first, a) || !GetIdentity(second, b)) return false;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

bool CheckOutputFile(const char* path, std::string& error) {
    const std::string target = path ? path : "";
    win32::UniqueHandle file;
    bool missing = false;
    if (!OpenTarget(target, file, missing, error)) return false;
    if (!missing) return true;
    // Whether the folder takes a new file: one that vanishes as it is closed.
    const std::string probe = FolderOf(target) + "~kq308-" + std::to_string(GetCurrentProcessId()) + ".probe";
    win32::UniqueHandle created(
        CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    const DWORD code = GetLastError();
    if (created.Get() == INVALID_HANDLE_VALUE && code != ERROR_FILE_EXISTS) {
        error = Reason("cannot create", target, code);
        return false;
    }
    return true;
}

bool WriteFileAtomically(const char* path, const std::uint8_t* data, std::size_t size, std::string& error) {
    const std::string target = path ? path : "";
    win32::UniqueHandle existing;
    bool missing = false;
    if (!OpenTarget(target, existing, missing, error)) return false;
    if (!missing) {
        if (GetFileType(existing.Get()) != FILE_TYPE_DISK) {
            // A device (NUL, CON) or a pipe is written as it is.
            DWORD code = ERROR_SUCCESS;
            if (!WriteAll(existing.Get(), data, size, code)) {
                error = Reason("cannot write", target, code);
                return false;
            }
            return true;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        // A rename would cut the other hard links off the new content.
        if (GetFileInformationByHandle(existing.Get(), &info) && info.nNumberOfLinks > 1)
            return WriteInPlace(target, existing, data, size, error);
        existing.Reset();
    }

    // The temporary name is short whatever the target's name is.
    InterruptHold hold;
    const std::string folder = FolderOf(target);
    std::string temp;
    win32::UniqueHandle file;
    DWORD code = ERROR_SUCCESS;
    for (unsigned attempt = 0; attempt < 100 && file.Get() == INVALID_HANDLE_VALUE; ++attempt) {
        char name[48];
        std::snprintf(name, sizeof name, "~kq308-%lu-%u.tmp", GetCurrentProcessId(), attempt);
        temp = folder + name;
        file.Reset(CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        code = GetLastError();
        if (file.Get() == INVALID_HANDLE_VALUE && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
    }
    if (file.Get() == INVALID_HANDLE_VALUE) {
        if (!missing && code == ERROR_ACCESS_DENIED) {
            // The folder takes no new files, but the file may be written.
            win32::UniqueHandle again;
            if (!OpenTarget(target, again, missing, error)) return false;
            return WriteInPlace(target, again, data, size, error);
        }
        error = Reason("cannot create a file in its folder", target, code);
        return false;
    }
    bool ok = WriteAll(file.Get(), data, size, code);
    if (ok && !FlushFileBuffers(file.Get())) {
        code = GetLastError();
        ok = false;
    }
    if (ok && !file.Close()) {
        code = GetLastError();
        ok = false;
    }
    // ReplaceFile keeps what makes the old file what it is (attributes,
    // security, creation time); a new file simply takes its name.
    if (ok && !(missing ? MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)
                        : ReplaceFileA(FullPath(target).c_str(), FullPath(temp).c_str(), nullptr,
                                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))) {
        code = GetLastError();
        ok = false;
    }
    if (!ok) {
        file.Reset();
        DeleteFileA(temp.c_str());
        error = Reason("cannot write", target, code);
        return false;
    }
    return true;
}

bool AppendDurably(const char* path, const std::string& text, std::string& error) {
    // FILE_WRITE_DATA beside FILE_APPEND_DATA only to cut a failed record
    // back, FILE_READ_DATA only to see how the file ends; the write itself
    // goes to the end (offset all ones), also beside another writer.
    constexpr DWORD kAppend = FILE_APPEND_DATA | FILE_WRITE_DATA;
    bool readable = true;
    win32::UniqueHandle file(CreateFileA(path, kAppend | FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid() && GetLastError() == ERROR_ACCESS_DENIED) {
        readable = false;
        file.Reset(CreateFileA(path, kAppend, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (!file.IsValid()) {
        error = std::string(path) + ": " + win32::ErrorText(GetLastError());
        return false;
    }
    LARGE_INTEGER before{};
    if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.Get(), &before)) {
        error = std::string(path) + ": not a regular file";
        return false;
    }
    if (text.empty()) return true;
    // Our writers take turns over write, flush and cut-back, so that a
    // cut-back never meets another's record. The lock covers a byte far past
    // any log's end: readers and other writers are not held up by it.
    OVERLAPPED lockAt{};
    lockAt.Offset = 0xFFFFFFF0;
    lockAt.OffsetHigh = 0x7FFFFFFF;
    const bool locked = LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockAt) != 0;
    // A file that ends in a torn line (a writer that crashed, an editor) would
    // swallow the record: it starts on a line of its own.
    std::string line = text;
    GetFileSizeEx(file.Get(), &before);
    if (readable && before.QuadPart > 0) {
        OVERLAPPED lastByte{};
        const long long at = before.QuadPart - 1;
        lastByte.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
        lastByte.OffsetHigh = static_cast<DWORD>(at >> 32);
        char last = '\n';
        DWORD got = 0;
        if (ReadFile(file.Get(), &last, 1, &got, &lastByte) && got == 1 && last != '\n')
            line.insert(line.begin(), '\n');
    }
    OVERLAPPED atEnd{};
    atEnd.Offset = 0xFFFFFFFF;
    atEnd.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    DWORD err = ERROR_SUCCESS;
    if (!WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, &atEnd))
        err = GetLastError();
    else if (written != line.size())
        err = ERROR_DISK_FULL;
    else if (!FlushFileBuffers(file.Get()))
        err = GetLastError();
    if (err == ERROR_SUCCESS) {
        if (locked) UnlockFileEx(file.Get(), 0, 1, 0, &lockAt);
        return true;
    }
    error = std::string(path) + ": " + win32::ErrorText(err);
    // A record is whole or absent: a fragment would run into the next record.
    // Cut back only when nothing of another writer followed ours.
    LARGE_INTEGER now{};
    if (written > 0) {
        if (!GetFileSizeEx(file.Get(), &now) || now.QuadPart != before.QuadPart + written)
            error += "; the record was left in the log, since another program wrote to it after the record";
        else if (!SetSize(file.Get(), before.QuadPart))
            error += "; a part of the record may remain in the log";
    }
    if (locked) UnlockFileEx(file.Get(), 0, 1, 0, &lockAt);
    return false;
}

}  // namespace kq308
