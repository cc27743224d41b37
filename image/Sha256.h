#pragma once
// SHA-256 (FIPS 180-4), so that a record names the exact image a unit got and
// --expect can refuse any other. Portable: the web build uses it too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kq308 {

class Sha256 {
public:
    Sha256();
    void Update(std::span<const std::uint8_t> data);
    // The digest; the object is spent afterwards.
    std::array<std::uint8_t, 32> Finish();

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0;  // bytes
};

// 64 lower-case hex digits.
std::string Sha256Hex(std::span<const std::uint8_t> data);

}  // namespace kq308
