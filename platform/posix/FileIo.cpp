#include "platform/FileIo.h"

#include "platform/posix/DurableAppend.h"
#include "platform/posix/UniqueFd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace kq308 {
namespace {

std::string Reason(const char* what, const std::string& path, int err) {
    return path + ": " + what + ": " + std::strerror(err);
}

// Writes the whole of data: at the file's position when at is negative, else
// from offset at on, whatever the position.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, int& err, off_t at = -1) {
    while (size > 0) {
        ssize_t n = at < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, at);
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
        if (at >= 0) at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Holds back the signals that end a program from a terminal or a service
// manager while a named temporary file exists, so that none is left behind.
class SignalHold {
public:
    SignalHold() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
        m_held = ::pthread_sigmask(SIG_BLOCK, &set, &m_old) == 0;
    }
    ~SignalHold() {
        if (m_held) ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    sigset_t m_old;
    bool m_held = false;
};

std::string FolderOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A character device, a FIFO or a socket is a stream: writing it destroys no
// stored data, and renaming over it would replace the node itself.
bool IsStream(const struct stat& st) {
    return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// The file a save writes: a symbolic link is written through (the link stays),
// but not one whose target is missing, as cp refuses to.
struct Target {
    std::string name;  // as the user gave it, for messages
    std::string path;  // the file itself
    bool exists = false;
    struct stat st {};
};

bool ResolveTarget(const char* given, Target& target, std::string& error) {
    target.name = given ? given : "";
    target.path = target.name;
    struct stat link {};
    if (::lstat(target.name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        struct stat st {};
        if (::stat(target.name.c_str(), &st) != 0) {
            error =
                errno == ENOENT
                    ? target.name + ": cannot write: it is a symbolic link to a missing file; not writing through it"
                    : Reason("cannot write", target.name, errno);
            return false;
        }
    }
    if (char* resolved = ::realpath(target.name.c_str(), nullptr)) {
        target.path = resolved;
        std::free(resolved);
    }
    if (::stat(target.path.c_str(), &target.st) == 0) {
        target.exists = true;
    } else if (errno != ENOENT) {
        error = Reason("cannot write", target.name, errno);
        return false;
    }
    if (target.exists && S_ISDIR(target.st.st_mode)) {
        error = Reason("cannot write", target.name, EISDIR);
        return false;
    }
    return true;
}

// Overwrites an existing file in place, for when replacing it would change
// what it is (its owner, its other hard links) or its folder takes no new
// files. The space is reserved first, so a full disk fails before any byte of
// the old content changes.
bool WriteInPlace(const Target& target, UniqueFd& fd, const std::uint8_t* data, std::size_t size, std::string& error) {
    int err = ::posix_fallocate(fd.Get(), 0, static_cast<off_t>(size));
    if (err != 0 && err != EOPNOTSUPP && err != EINVAL) {
        struct stat now {};
        if (::fstat(fd.Get(), &now) == 0 && now.st_size != target.st.st_size)
            (void)!::ftruncate(fd.Get(), target.st.st_size);
        error = Reason(("cannot reserve " + std::to_string(size) + " bytes").c_str(), target.name, err);
        return false;
    }
    bool ok = WriteAll(fd.Get(), data, size, err, 0);
    if (ok && target.st.st_size > static_cast<off_t>(size) && ::ftruncate(fd.Get(), static_cast<off_t>(size)) != 0) {
        err = errno;
        ok = false;
    }
    if (ok && ::fsync(fd.Get()) != 0) {
        err = errno;
        ok = false;
    }
    if (ok && ::close(fd.Release()) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) error = Reason("cannot write", target.name, err);
    return ok;
}

enum class EReplace { Done, Failed, InPlace };

std::string TempName(const std::string& folder) {
    // Short whatever the target's name is; random, so that others cannot
    // occupy the names in a shared folder.
    static std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    char name[32];
    std::snprintf(name, sizeof name, "/.kq308-%012llx.tmp",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    return folder + name;
}

// Writes a new file beside the target, flushes it and renames it over the
// target. The file has no name while it is written and flushed (O_TMPFILE), so
// an interrupt leaves nothing behind; where the file system cannot do that, a
// named temporary file is used while the interrupts wait.
EReplace Replace(const Target& target, const std::uint8_t* data, std::size_t size, bool unnamed, std::string& error) {
    const std::string folder = FolderOf(target.path);
    std::unique_ptr<SignalHold> hold;
    std::string temp;
    UniqueFd fd;
    if (unnamed) {
        fd.Reset(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (fd.Get() < 0 && errno != EACCES && errno != EPERM && errno != EROFS)
            return Replace(target, data, size, false, error);
    } else {
        hold = std::make_unique<SignalHold>();
        for (unsigned attempt = 0; fd.Get() < 0 && attempt < 100; ++attempt) {
            temp = TempName(folder);
            fd.Reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (fd.Get() < 0 && errno != EEXIST) break;
        }
    }
    if (fd.Get() < 0) {
        if (target.exists && (errno == EACCES || errno == EPERM)) return EReplace::InPlace;
        error = Reason("cannot create a file in its folder", target.name, errno);
        return EReplace::Failed;
    }
    auto fail = [&](int err) {
        fd.Reset();
        if (!temp.empty()) ::unlink(temp.c_str());
        error = Reason("cannot write", target.name, err);
        return EReplace::Failed;
    };
    if (target.exists) {
        // The replacement must be the same file to its users: if it cannot
        // take the old owner, group and mode, the old file is written instead.
        const bool sameOwner = ::fchown(fd.Get(), target.st.st_uid, target.st.st_gid) == 0;
        if (!sameOwner || ::fchmod(fd.Get(), target.st.st_mode & 07777) != 0) {
            fd.Reset();
            if (!temp.empty()) ::unlink(temp.c_str());
            return EReplace::InPlace;
        }
    }
    int err = 0;
    if (!WriteAll(fd.Get(), data, size, err)) return fail(err);
    if (::fsync(fd.Get()) != 0) return fail(errno);

    if (unnamed) {
        hold = std::make_unique<SignalHold>();
        const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
        auto link = [&](const std::string& name) {
            return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                   ::linkat(fd.Get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
        };
        // A new file gets its name at once; an existing one is replaced by rename.
        if (!target.exists && link(target.path)) {
            if (::close(fd.Release()) != 0) return fail(errno);
            temp.clear();
        } else {
            for (unsigned attempt = 0; attempt < 100; ++attempt) {
                temp = TempName(folder);
                if (link(temp)) break;
                const int linkError = errno;
                temp.clear();
                if (linkError != EEXIST) {
                    // No /proc and no right to link by descriptor: name it the usual way.
                    fd.Reset();
                    hold.reset();
                    return Replace(target, data, size, false, error);
                }
            }
            if (temp.empty()) return fail(EEXIST);
        }
    }
    if (fd.Get() >= 0 && ::close(fd.Release()) != 0) return fail(errno);
    if (!temp.empty() && ::rename(temp.c_str(), target.path.c_str()) != 0) return fail(errno);
    // Make the new name itself durable.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) ::fsync(dir.Get());
    return EReplace::Done;
}

}  // namespace

struct InputFile::Impl {
    UniqueFd fd;
};

InputFile::InputFile() : m_impl(std::make_unique<Impl>()) {}
InputFile::~InputFile() = default;

bool InputFile::Open(const char* path, std::string& error) {
    m_path = path ? path : "";
    int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = Reason("cannot open", m_path, errno);
        return false;
    }
    UniqueFd guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        error = Reason("cannot read", m_path, EISDIR);
        return false;
    }
    m_impl->fd.Reset(guard.Release());
    return true;
}

long long InputFile::Read(void* buffer, std::size_t length, std::string& error) {
    for (;;) {
        ssize_t n = ::read(m_impl->fd.Get(), buffer, length);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        error = Reason("cannot read", m_path, errno);
        return -1;
    }
}

long long InputFile::Size() const {
    struct stat st {};
    if (::fstat(m_impl->fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

bool IsSameFile(const char* first, const char* second) {
    struct stat a {
    }, b{};
    if (!first || !second || ::stat(first, &a) != 0 || ::stat(second, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && !IsStream(a);
}

bool CheckOutputFile(const char* path, std::string& error) {
    Target target;
    if (!ResolveTarget(path, target, error)) return false;
    if (target.exists && S_ISREG(target.st.st_mode)) {
        // Opening without truncating changes nothing and asks exactly what the save will ask.
        UniqueFd fd(::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        if (fd.Get() < 0) {
            error = Reason("cannot open for writing", target.name, errno);
            return false;
        }
        return true;
    }
    const std::string& probe = target.exists ? target.path : FolderOf(target.path);
    const int mode = target.exists ? W_OK : W_OK | X_OK;
    if (::faccessat(AT_FDCWD, probe.c_str(), mode, AT_EACCESS) != 0) {
        error = Reason(target.exists ? "cannot open for writing" : "cannot create", target.name, errno);
        return false;
    }
    return true;
}

bool WriteFileAtomically(const char* path, const std::uint8_t* data, std::size_t size, std::string& error) {
    Target target;
    if (!ResolveTarget(path, target, error)) return false;
    int err = 0;
    if (target.exists && !S_ISREG(target.st.st_mode)) {
        // A device or a pipe (/dev/stdout, a FIFO) is written as it is.
        UniqueFd out(::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        if (out.Get() < 0 || !WriteAll(out.Get(), data, size, err)) {
            error = Reason("cannot write", target.name, out.Get() < 0 ? errno : err);
            return false;
        }
        if (::close(out.Release()) != 0) {
            error = Reason("cannot write", target.name, errno);
            return false;
        }
        return true;
    }
    UniqueFd existing;
    if (target.exists) {
        // Refuse what a plain open would refuse (a read-only file, a file of
        // someone else): the rename alone would not ask.
        existing.Reset(::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        if (existing.Get() < 0) {
            error = Reason("cannot open for writing", target.name, errno);
            return false;
        }
        // A rename would cut the other hard links off the new content.
        if (target.st.st_nlink > 1) return WriteInPlace(target, existing, data, size, error);
    }
    switch (Replace(target, data, size, true, error)) {
    case EReplace::Done:
        return true;
    case EReplace::Failed:
        return false;
    case EReplace::InPlace:
        break;
    }
    return WriteInPlace(target, existing, data, size, error);
}

bool AppendDurably(const char* path, const std::string& text, std::string& error) {
    return AppendDurably(path, text, error, ::fsync);
}

bool AppendDurably(const char* path, const std::string& text, std::string& error, int (*sync)(int fd)) {
    // O_NONBLOCK: a FIFO without a reader would block open() for good (and
    // fails it with ENXIO instead). A FIFO, a device, anything that is not a
    // file on disk is refused: a record there is neither durable nor taken back.
    const std::string notAFile = std::string(path) + ": not a regular file";
    struct stat info {};
    if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        error = notAFile;
        return false;
    }
    // Read access only to see how the file ends; a log we may only write is
    // still written.
    constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    bool readable = true;
    UniqueFd file(::open(path, O_RDWR | kFlags, 0644));
    if (!file && errno == EACCES) {
        readable = false;
        file.Reset(::open(path, O_WRONLY | kFlags, 0644));
    }
    if (!file) {
        error = errno == ENXIO ? notAFile : std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = notAFile;
        return false;
    }
    if (text.empty()) return true;
    // Our writers take turns over write, sync and cut-back, so that a cut-back
    // never meets another's record; one that cannot lock still appends.
    while (::flock(file.Get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    // A file that ends in a torn line (a writer that crashed, an editor) would
    // swallow the record: it starts on a line of its own.
    std::string line = text;
    if (readable && ::fstat(file.Get(), &info) == 0 && info.st_size > 0) {
        char last = '\n';
        if (::pread(file.Get(), &last, 1, info.st_size - 1) == 1 && last != '\n') line.insert(line.begin(), '\n');
    }
    // O_APPEND: each record lands whole at the end, also beside another writer.
    std::size_t written = 0;
    int err = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(file.Get(), line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // EINVAL: a file system that cannot sync; the record is as safe as it gets there.
    if (err == 0 && sync(file.Get()) != 0 && errno != EINVAL) err = errno;
    if (err == 0) return true;
    error = std::string(path) + ": " + std::strerror(err);
    if (written == 0) return false;
    // A record is whole or absent: a fragment would run into the next record
    // and spoil both. Ours ends where our last write left the position; it is
    // cut back only when nothing followed it.
    const off_t end = ::lseek(file.Get(), 0, SEEK_CUR);
    const bool last = end >= static_cast<off_t>(written) && ::fstat(file.Get(), &info) == 0 && info.st_size == end;
    if (!last)
        error += "; the record was left in the log, since another program wrote to it after the record";
    else if (::ftruncate(file.Get(), end - static_cast<off_t>(written)) != 0)
        error += "; a part of the record may remain in the log";
    return false;
}

}  // namespace kq308
