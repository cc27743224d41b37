#pragma once
// Owner of one Win32 handle. Both null and INVALID_HANDLE_VALUE mean none, as
// the system's calls give one or the other on failure.
#include <windows.h>

#include <utility>

namespace kq308::win32 {

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : m_handle(h) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.m_handle, INVALID_HANDLE_VALUE));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE Get() const { return m_handle; }
    bool IsValid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    void Reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (IsValid()) CloseHandle(m_handle);
        m_handle = h;
    }
    // Closes now, for a close whose result matters (a file's last write); the
    // system's error code stays in GetLastError.
    bool Close() {
        HANDLE h = std::exchange(m_handle, INVALID_HANDLE_VALUE);
        return h == INVALID_HANDLE_VALUE || h == nullptr || CloseHandle(h) != 0;
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

}  // namespace kq308::win32
