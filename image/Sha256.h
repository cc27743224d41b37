#pragma once
// SHA-256 (FIPS 180-4) of a whole image or file, so a user can compare what
// is about to be written with the digest a firmware release publishes.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kq308 {

std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> data);
// The digest as 64 lower-case hex digits, as sha256sum prints it.
std::string Sha256Hex(std::span<const std::uint8_t> data);

}  // namespace kq308
