// libFuzzer target for the uevent parsing of the hidraw backend. Invariants:
// a failed parse leaves the ids; the first HID_ID line decides, whatever
// follows it; ids taken are those of a whole "bus:vendor:product" line, so
// writing them back as the kernel does reads back the same.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "device/linux/HidrawBackend.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string uevent(reinterpret_cast<const char*>(data), size);
    std::uint16_t vendor = 0x1111, product = 0x2222;
    const bool ok = kq308::ParseHidId(uevent, vendor, product);

    // The first line that starts with HID_ID=.
    std::string line;
    bool found = false;
    for (std::size_t start = 0; start <= uevent.size();) {
        std::size_t end = uevent.find('\n', start);
        if (end == std::string::npos) end = uevent.size();
        if (uevent.compare(start, 7, "HID_ID=") == 0) {
            line = uevent.substr(start, end - start);
            found = true;
            break;
        }
        start = end + 1;
    }
    if (!ok) {
        Check(vendor == 0x1111 && product == 0x2222, "a failed parse leaves the ids");
    } else {
        Check(found, "ids come from a HID_ID line");
        // The line holds exactly two ':' and only hex digits besides.
        int colons = 0;
        for (std::size_t i = 7; i < line.size(); ++i) {
            colons += line[i] == ':';
            Check(line[i] == ':' || std::isxdigit(static_cast<unsigned char>(line[i])), "only hex digits and ':'");
        }
        Check(colons == 2, "bus, vendor and product");
        char kernel[64];
        std::snprintf(kernel, sizeof kernel, "HID_ID=0003:%08X:%08X\n", vendor, product);
        std::uint16_t v = 0, p = 0;
        Check(kq308::ParseHidId(kernel, v, p) && v == vendor && p == product, "the ids read back");
    }
    // Whatever follows the deciding line changes nothing.
    std::uint16_t v2 = 0x1111, p2 = 0x2222;
    const bool again = kq308::ParseHidId(uevent + "\nHID_ID=0003:0000DEAD:0000BEEF\n", v2, p2);
    if (found) Check(again == ok && v2 == vendor && p2 == product, "the first HID_ID line decides");
    return 0;
}
