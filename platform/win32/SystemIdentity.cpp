/*
 * Asks Windows for the computer's DNS host name and for random bytes; failure comes back as an
 * empty string or as false.
 */
#include "platform/SystemIdentity.h"

#include <windows.h>

#include <bcrypt.h>

namespace kq308 {

std::string HostName() {
    char name[256] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameExA(ComputerNameDnsHostname, name, &size)) return {};
    return std::string(name, size);
}

bool SystemRandom(std::uint8_t* buffer, std::size_t size) {
    return BCryptGenRandom(nullptr, buffer, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

}  // namespace kq308
