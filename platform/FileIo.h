#pragma once
// File access: a file opened for reading (on Windows without sharing, so a
// file another program holds open is refused), and the atomic replacement of
// a file. Errors name the file and the system's reason. Implemented in
// platform/posix and platform/win32.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kq308 {

class CInputFile {
public:
    CInputFile();
    ~CInputFile();
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;

    bool Open(const char* path, std::string& error);
    // Reads up to length bytes; returns the count (0 at the end), or -1 with a reason.
    long long Read(void* buffer, std::size_t length, std::string& error);
    // Size in bytes, or -1 when the system cannot tell (a pipe, say).
    long long Size() const;
    const std::string& Path() const { return m_strPath; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
    std::string m_strPath;
};

// Writes a temporary file in the target's folder, flushes it to disk and
// renames it over the target, so a failed write never leaves the old file
// damaged. On failure the temporary file is removed.
bool WriteFileAtomically(const char* path, const std::uint8_t* data, std::size_t size,
                         std::string& error);

}  // namespace kq308
