// SHA-256 against digests that sha256sum printed for the same bytes: the
// padding boundaries (55, 56 and 64 bytes), a multi-block message and an erased image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/Sha256.h"

namespace {

std::string HexOf(const std::string& text) {
    return kq308::Sha256Hex(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(Sha256, MatchesSha256sum) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: the length needs a second block
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(HexOf(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256, ErasedImageAsBytes) {
    const std::vector<std::uint8_t> image(16384, 0xFF);
    const auto digest = kq308::Sha256(image);
    EXPECT_EQ(digest[0], 0x0F);
    EXPECT_EQ(digest[31], 0xEE);
    EXPECT_EQ(kq308::Sha256Hex(image), "0fbba07a833d4dcfc7024eaf313661a0ba8f80a05c6d29b8801c612e10e60dee");
}

}  // namespace
