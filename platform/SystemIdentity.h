#pragma once
// What names this machine and makes ids unique: its host name and the
// system's random source (getrandom on Linux, BCryptGenRandom on Windows).
// Implemented in platform/posix and platform/win32.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kq308 {

// The machine's name as the system gives it; empty when it cannot tell.
std::string HostName();

// Fills buffer from the system's random source; false when it fails.
bool SystemRandom(std::uint8_t* buffer, std::size_t size);

}  // namespace kq308
