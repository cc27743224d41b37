#pragma once
// File access: a file opened for reading (on Windows without sharing, so a
// file another program holds open is refused), file identity, and the safe
// saving of a file. Errors name the file and the system's reason. Implemented
// in platform/posix and platform/win32.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kq308 {

class InputFile {
public:
    InputFile();
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool Open(const char* path, std::string& error);
    // Reads up to length bytes; returns the count (0 at the end), or -1 with a reason.
    long long Read(void* buffer, std::size_t length, std::string& error);
    // Size in bytes, or -1 when the system cannot tell (a pipe, say).
    long long Size() const;
    const std::string& Path() const { return m_path; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_path;
};

// Whether two paths name one stored file: through another path, a symbolic
// link or a hard link. Streams (a terminal, a pipe, /dev/null) are never the
// same file: writing one destroys nothing that reading it gives.
bool IsSameFile(const char* first, const char* second);

// Saves data as the whole content of path, never destroying the old content on
// failure and never widening what the user may do:
// - an existing file is refused where a plain open for writing would refuse it
//   (read-only, someone else's), and so is a symbolic link to a missing file;
// - normally a new file is written beside the target, flushed and renamed over
//   it; an interrupt leaves no temporary file behind;
// - where a rename would change the file's identity (other hard links, an owner
//   or group the new file cannot take) or its folder takes no new files, the
//   file is written in place, its space reserved first so a full disk fails
//   before any byte changes;
// - a device or a pipe is written as it is.
bool WriteFileAtomically(const char* path, const std::uint8_t* data, std::size_t size, std::string& error);

// What a save to path can be known to meet before it is tried: the same
// refusals as WriteFileAtomically, a missing folder, a folder without the
// right to create the file. Changes nothing.
bool CheckOutputFile(const char* path, std::string& error);

// Appends text to path (created when missing) in one write and forces it to
// the disk before returning, so that a crash right after loses none of it.
// The text starts on a line of its own, also after a torn last line. It is
// whole or absent: a failed write (a full disk) or sync cuts the file back to
// where it ended, but only while nothing followed it (our writers take turns
// under a lock; anything else is told, not cut). Only a regular file is taken;
// anything else (a FIFO, a device) is refused without blocking. Empty text
// only checks that the file can be appended to.
bool AppendDurably(const char* path, const std::string& text, std::string& error);

}  // namespace kq308
