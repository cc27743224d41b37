/*
 * Asks the kernel for the host name and for random bytes, keeping no state between calls. When
 * getrandom stops early, /dev/urandom fills only the bytes still missing.
 */
#include "platform/SystemIdentity.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/posix/UniqueFd.h"

namespace kq308 {

std::string HostName() {
    // The zeroed array is one byte longer than the size passed on, so even a name that fills it
    // ends in a null.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

bool SystemRandom(std::uint8_t* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::getrandom(buffer + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got == size) return true;
    // A kernel older than getrandom, or a sandbox that refuses it.
    UniqueFd urandom(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    // A failed open skips the loop, leaving got short and the result false.
    while (urandom && got < size) {
        const ssize_t n = ::read(urandom.Get(), buffer + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return got == size;
}

}  // namespace kq308
