// libFuzzer target for the report-descriptor parser. Invariant: whenever it
// accepts a descriptor, each report length it gives is the one an independent
// count in 128-bit arithmetic (which cannot wrap) gives; and it accepts every
// well-formed descriptor whose reports fit a 16-bit length.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "device/linux/ReportDescriptor.h"

namespace {

using Wide = unsigned __int128;

// Aborting is what makes libFuzzer count the input as a finding and keep it, and unlike assert it
// also works with NDEBUG.
void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

// Sizes are indexed 0 input, 1 output, 2 feature, and leave out the report id byte.
struct Reference {
    bool wellFormed = true;
    Wide largestBytes[3] = {0, 0, 0};
};

// Only the structure and the sizes; usages are not its business.
Reference Count(const std::uint8_t* data, std::size_t length) {
    Reference ref;
    // The state that Push and Pop save and restore as a whole; id stays 0 until a Report ID item
    // sets it.
    struct Global {
        std::uint32_t size = 0, count = 0, id = 0;
    } global;
    std::vector<Global> stack;
    // Keyed by report id, so fields of one report add up even when items of other reports stand
    // between them.
    std::map<std::uint32_t, Wide> bits[3];
    int depth = 0;
    std::size_t pos = 0;
    while (pos < length) {
        const std::uint8_t prefix = data[pos];
        // A long item: prefix, data size, tag, then the data. The first test must come first, as
        // it keeps the read of data[pos + 1] inside the input.
        if (prefix == 0xFE) {
            if (pos + 3 > length || pos + 3 + data[pos + 1] > length) return ref.wellFormed = false, ref;
            pos += 3 + data[pos + 1];
            continue;
        }
        // Size code 3 means four bytes, so prefix 0x27 has four data bytes and 0x26 has two.
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (pos + 1 + size > length) return ref.wellFormed = false, ref;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{data[pos + 1 + i]} << (8 * i);
        const unsigned type = (prefix >> 2) & 3, tag = prefix >> 4;
        pos += 1 + size;
        if (type == 0) {
            // Input, Output and Feature take the globals in force here: size 8 and count 64 add
            // 512 bits.
            if (tag == 0x8 || tag == 0x9 || tag == 0xB)
                bits[tag == 0x8 ? 0 : tag == 0x9 ? 1 : 2][global.id] += Wide{global.size} * global.count;
            if (tag == 0xA) ++depth;
            // The test sees the depth before the decrement, so an End Collection with none open is
            // malformed.
            if (tag == 0xC && depth-- == 0) return ref.wellFormed = false, ref;
        } else if (type == 1) {
            if (tag == 0x7) global.size = value;
            if (tag == 0x9) global.count = value;
            if (tag == 0x8) {
                // HID reserves report id 0.
                if (value == 0) return ref.wellFormed = false, ref;
                global.id = value;
            }
            if (tag == 0xA) stack.push_back(global);
            if (tag == 0xB) {
                if (stack.empty()) return ref.wellFormed = false, ref;
                global = stack.back();
                stack.pop_back();
            }
        }
    }
    // A collection left open is malformed; a Push without its Pop is not.
    if (depth != 0) ref.wellFormed = false;
    // Bits round up to bytes, so 9 bits take (9 + 7) / 8 = 2.
    for (int kind = 0; kind < 3; ++kind)
        for (const auto& [id, count] : bits[kind])
            if ((count + 7) / 8 > ref.largestBytes[kind]) ref.largestBytes[kind] = (count + 7) / 8;
    return ref;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kq308::ReportDescriptorInfo info;
    std::string error;
    const bool ok = kq308::ParseReportDescriptor(data, size, info, error);
    Check(ok == error.empty(), "an error has a reason, a success none");
    const Reference ref = Count(data, size);
    bool fits = true;
    // The id byte counts too: 65534 data bytes just fit, 65535 do not.
    for (Wide bytes : ref.largestBytes) fits = fits && bytes + 1 <= 0xFFFF;
    Check(ok == (ref.wellFormed && fits), "accepted exactly when well formed with 16-bit lengths");
    if (!ok) return 0;
    const std::uint16_t lengths[3] = {info.inputReportLength, info.outputReportLength, info.featureReportLength};
    for (int kind = 0; kind < 3; ++kind) {
        // A kind without data bits has length 0, not 1; 64 data bytes give 65.
        const Wide expected = ref.largestBytes[kind] == 0 ? 0 : ref.largestBytes[kind] + 1;
        Check(lengths[kind] == expected, "each length is the largest report in bytes plus the id byte");
    }
    return 0;
}
