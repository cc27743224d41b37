#pragma once
// The wall clock's time for records that other machines read.

#include <string>

namespace kq308 {
// Now as ISO 8601 UTC to the second: "2026-01-31T12:00:00Z".
std::string UtcNow();
}  // namespace kq308
