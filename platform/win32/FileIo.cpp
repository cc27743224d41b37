#include "platform/FileIo.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32/ErrorText.h"
#include "platform/win32/UniqueHandle.h"

namespace kq308 {
namespace {

std::string Reason(const char* what, const std::string& path, DWORD code) {
    return path + ": " + what + ": " + win32::ErrorText(code);
}

}  // namespace

struct CInputFile::Impl {
    win32::UniqueHandle file;
};

CInputFile::CInputFile() : m_pImpl(std::make_unique<Impl>()) {}
CInputFile::~CInputFile() = default;

bool CInputFile::Open(const char* path, std::string& error) {
    m_strPath = path ? path : "";
    // No sharing: a file that another program holds open is not taken.
    HANDLE h = CreateFileA(m_strPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = Reason("cannot open", m_strPath, GetLastError());
        return false;
    }
    m_pImpl->file.Reset(h);
    return true;
}

long long CInputFile::Read(void* buffer, std::size_t length, std::string& error) {
    DWORD want = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD got = 0;
    if (!ReadFile(m_pImpl->file.Get(), buffer, want, &got, nullptr)) {
        DWORD code = GetLastError();
        if (code == ERROR_BROKEN_PIPE) return 0;  // a pipe's writer has finished
        error = Reason("cannot read", m_strPath, code);
        return -1;
    }
    return got;
}

long long CInputFile::Size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_pImpl->file.Get(), &size)) return -1;
    return size.QuadPart;
}

bool WriteFileAtomically(const char* path, const std::uint8_t* data, std::size_t size,
                         std::string& error) {
    std::string target = path ? path : "";
    std::string temp;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%lu-%u.tmp", GetCurrentProcessId(), attempt);
        temp = target + suffix;
        win32::UniqueHandle probe(CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (probe.IsValid()) break;
        DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            error = Reason("cannot create a temporary file in its folder", target, code);
            return false;
        }
        temp.clear();
    }
    if (temp.empty()) {
        error = target + ": cannot create a temporary file in its folder";
        return false;
    }
    win32::UniqueHandle file(CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD code = ERROR_SUCCESS;
    bool ok = file.IsValid();
    if (!ok) code = GetLastError();
    while (ok && size > 0) {
        DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file.Get(), data, chunk, &written, nullptr)) {
            code = GetLastError();
            ok = false;
        } else if (written == 0) {
            code = ERROR_DISK_FULL;
            ok = false;
        } else {
            data += written;
            size -= written;
        }
    }
    if (ok && !FlushFileBuffers(file.Get())) {
        code = GetLastError();
        ok = false;
    }
    if (ok && !file.Close()) {
        code = GetLastError();
        ok = false;
    }
    if (ok && !MoveFileExA(temp.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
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

}  // namespace kq308
