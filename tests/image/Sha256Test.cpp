// SHA-256 against sha256sum, over the lengths where padding changes shape,
// fed whole and in uneven pieces.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "image/Sha256.h"
#include "tests/support/TempDir.h"

namespace {

// Random buffers are written to a temporary file and hashed by the sha256sum program through a
// pipe. That digest is the reference for the one-shot Sha256Hex and for a Sha256 object fed by
// Update and read by Finish. A pipe that cannot be opened or a program that prints nothing gives a
// string shorter than 64, which the test checks before comparing.
std::string Sha256Sum(const std::string& path) {
    std::FILE* pipe = ::popen(("sha256sum '" + path + "'").c_str(), "r");
    if (!pipe) return {};
    char digest[65] = {};
    const std::size_t got = std::fread(digest, 1, 64, pipe);
    ::pclose(pipe);
    return std::string(digest, got);
}

TEST(Sha256, AgreesWithSha256sum) {
    kq308::test::TempDir dir;
    std::mt19937 random(256);
    // Padding adds at least 9 bytes: 55 still fits one 64-byte block, 56 needs a second; 119 and
    // 120 repeat this one block later.
    for (std::size_t length : {0u, 1u, 3u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 16384u, 100003u}) {
        std::vector<std::uint8_t> data(length);
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        const std::string path = dir.File("data" + std::to_string(length));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
        const std::string expected = Sha256Sum(path);
        ASSERT_EQ(expected.size(), 64u) << "sha256sum did not answer";
        EXPECT_EQ(kq308::Sha256Hex(data), expected) << length;

        // In pieces of 1, 7, 64 and 100 bytes, in turn.
        kq308::Sha256 hash;
        std::size_t at = 0;
        for (std::size_t piece = 0; at < data.size(); ++piece) {
            const std::size_t sizes[] = {1, 7, 64, 100};
            // Length 120 goes in as 1, 7, 64 and the remaining 48; length 0 reaches Finish without
            // any Update.
            const std::size_t n = std::min(sizes[piece % 4], data.size() - at);
            hash.Update({data.data() + at, n});
            at += n;
        }
        std::string hex;
        for (std::uint8_t byte : hash.Finish()) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", byte);
            hex += two;
        }
        EXPECT_EQ(hex, expected) << length << " in pieces";
    }
}

}  // namespace
