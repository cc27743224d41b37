/*
 * Reads files and replaces them as a whole through POSIX calls. CInputFile holds an open
 * descriptor and must be opened before it is read. WriteFileAtomically fills a temporary file
 * beside the target, flushes it and renames it over the target, so a reader of that name sees the
 * old content or the new, never a part. CFd closes descriptors on each way out.
 */
#include "image/FileIo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kq308 {
namespace {

std::string Reason(const char* what, const std::string& path, int err) {
    return std::string(what) + " '" + path + "': " + std::strerror(err);
}

class CFd {
public:
    explicit CFd(int fd = -1) : m_fd(fd) {}
    ~CFd() { Reset(); }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }
    // Closes the descriptor held, if there is one, before taking the new one; -1 means none.
    void Reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }
    int Release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// write may take fewer bytes than asked, so the loop goes on from where it stopped. A call broken
// by a signal is repeated, and a result of 0 counts as a full disk so that the loop cannot spin
// forever.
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
    CFd fd;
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
    CFd guard(fd);
    struct stat st {};
    // Opening a directory for reading succeeds on POSIX, so it is refused here with a clear reason
    // rather than at the first read.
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

// Gives -1 for pipes and devices, whose st_size does not tell how much can be read.
long long CInputFile::Size() const {
    struct stat st {};
    if (::fstat(m_pImpl->fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

bool WriteFileAtomically(const char* path, const std::uint8_t* data, std::size_t size,
                         std::string& error) {
    std::string target = path ? path : "";
    // Replace what a symbolic link points at, not the link itself.
    if (char* resolved = ::realpath(target.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    // mkstemp creates its file as 0600, so the wanted mode is worked out here: the existing
    // file's, or for a new file 0666 less the umask, so 0644 with a umask of 022.
    mode_t mode = 0666;
    {
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                error = Reason("cannot write", path, EISDIR);
                return false;
            }
            mode = st.st_mode & 07777;
        } else {
            // The umask can only be read by setting it, so it is put back at once.
            mode_t mask = ::umask(0);
            ::umask(mask);
            mode &= ~mask;
        }
    }

    // Same folder as the target, because rename cannot cross file systems.
    std::string temp = target + ".XXXXXX";
    int raw = ::mkstemp(temp.data());
    if (raw < 0) {
        error = Reason("cannot create a temporary file beside", path, errno);
        return false;
    }
    CFd fd(raw);
    int err = 0;
    bool ok = WriteAll(fd.Get(), data, size, err);
    if (ok && ::fchmod(fd.Get(), mode) != 0) {
        // Keeping the old permissions is best effort; the data is what matters.
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    if (ok && ::fsync(fd.Get()) != 0) {
        err = errno;
        ok = false;
    }
    // close can report a late write error. Release gives up ownership first, so the descriptor is
    // not closed twice.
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
        error = Reason("cannot write", path, err);
        return false;
    }
    // Make the rename itself durable.
    std::string folder = target.substr(0, target.find_last_of('/') == std::string::npos
                                               ? 0
                                               : target.find_last_of('/') + 1);
    // Failure is ignored here, as the target has already been replaced.
    CFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) ::fsync(dir.Get());
    return true;
}

}  // namespace kq308
