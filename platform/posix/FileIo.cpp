#include "platform/FileIo.h"

#include "platform/posix/UniqueFd.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kq308 {
namespace {

std::string Reason(const char* what, const std::string& path, int err) {
    return path + ": " + what + ": " + std::strerror(err);
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, int& err) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) {
            err = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

struct CInputFile::Impl {
    UniqueFd fd;
};

CInputFile::CInputFile() : m_pImpl(std::make_unique<Impl>()) {}
CInputFile::~CInputFile() = default;

bool CInputFile::Open(const char* path, std::string& error) {
    m_strPath = path ? path : "";
    int fd = ::open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = Reason("cannot open", m_strPath, errno);
        return false;
    }
    UniqueFd guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        error = Reason("cannot read", m_strPath, EISDIR);
        return false;
    }
    m_pImpl->fd.Reset(guard.Release());
    return true;
}

long long CInputFile::Read(void* buffer, std::size_t length, std::string& error) {
    for (;;) {
        ssize_t n = ::read(m_pImpl->fd.Get(), buffer, length);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        error = Reason("cannot read", m_strPath, errno);
        return -1;
    }
}

long long CInputFile::Size() const {
    struct stat st {};
    if (::fstat(m_pImpl->fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

bool WriteFileAtomically(const char* path, const std::uint8_t* data, std::size_t size,
                         std::string& error) {
    const std::string name = path ? path : "";
    std::string target = name;
    // Replace what a symbolic link points at, not the link itself.
    if (char* resolved = ::realpath(target.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        error = Reason("cannot write", name, EISDIR);
        return false;
    }
    int err = 0;
    if (exists && !S_ISREG(old.st_mode)) {
        // A device or a pipe (/dev/stdout, a FIFO) is written in place: renaming
        // over it would replace the device node itself.
        UniqueFd out(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
        if (out.Get() < 0 || !WriteAll(out.Get(), data, size, err)) {
            error = Reason("cannot write", name, out.Get() < 0 ? errno : err);
            return false;
        }
        return true;
    }

    // The temporary file is created with the usual permissions (umask applies);
    // a replaced file keeps its own.
    std::string temp;
    UniqueFd fd;
    for (unsigned attempt = 0; fd.Get() < 0; ++attempt) {
        temp = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd.Reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.Get() < 0 && (errno != EEXIST || attempt >= 100)) {
            error = Reason("cannot create a temporary file in its folder", name, errno);
            return false;
        }
    }
    bool ok = WriteAll(fd.Get(), data, size, err);
    if (ok && exists) {
        // Best effort: the data is what matters.
        (void)!::fchown(fd.Get(), old.st_uid, old.st_gid);
        (void)!::fchmod(fd.Get(), old.st_mode & 07777);
    }
    if (ok && ::fsync(fd.Get()) != 0) {
        err = errno;
        ok = false;
    }
    if (ok && ::close(fd.Release()) != 0) {
        err = errno;
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        fd.Reset();
        ::unlink(temp.c_str());
        error = Reason("cannot write", name, err);
        return false;
    }
    // Make the rename itself durable.
    std::string::size_type slash = target.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) ::fsync(dir.Get());
    return true;
}

}  // namespace kq308
