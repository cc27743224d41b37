// The page's side of the system identity: a browser tells no machine name
// (the record's host is then null), and its random source is the Web Crypto
// API's, the one a page may use.
#include <emscripten.h>

#include "platform/SystemIdentity.h"

namespace {

// clang-format off
EM_JS(int, FillRandom, (std::uint8_t* buffer, int size), {
    try {
        crypto.getRandomValues(HEAPU8.subarray(buffer, buffer + size));
        return 1;
    } catch (e) {
        return 0;
    }
});
// clang-format on

}  // namespace

namespace kq308 {

std::string HostName() {
    return {};
}

bool SystemRandom(std::uint8_t* buffer, std::size_t size) {
    return FillRandom(buffer, static_cast<int>(size)) != 0;
}

}  // namespace kq308
