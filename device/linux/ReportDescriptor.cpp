// A small HID report-descriptor parser: only what report lengths need.
#include "device/linux/ReportDescriptor.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace kq308 {
namespace {

// Walks the descriptor's items once and adds up the bits of each report by kind and report id; the
// sums become byte lengths only after the last item. Global items set state that holds until it is
// changed, and Push and Pop save and restore that state whole. A main item uses the state, for a
// field or a collection, and then clears the local usage. A structural error ends the walk with
// false and a reason, before any length is written.
struct GlobalState {
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

// kKinds is the number of kinds and sizes the arrays in the parser; the `lengths` table there must
// keep this order.
enum ReportKind { kInput, kOutput, kFeature, kKinds };

}  // namespace

bool ParseReportDescriptor(const std::uint8_t* data, std::size_t length, ReportDescriptorInfo& info,
                           std::string& error) {
    // Cleared first so that nothing from an earlier call survives. After a failure it may already
    // hold the usage or reportIds, so its content counts only when true is returned.
    info = ReportDescriptorInfo{};
    GlobalState global;
    std::vector<GlobalState> stack;
    // Bits per report id, for each kind of report.
    std::map<std::uint32_t, std::uint64_t> bits[kKinds];
    std::uint32_t firstUsage = 0;
    bool haveUsage = false;
    bool topLevelSeen = false;
    int depth = 0;

    std::size_t pos = 0;
    while (pos < length) {
        const std::uint8_t prefix = data[pos];
        if (prefix == 0xFE) {  // long item: carries nothing we count
            // The header of a long item is three bytes, so the size byte is read only once all
            // three are known to fit.
            if (pos + 3 > length) {
                error = "long item runs past the end at offset " + std::to_string(pos);
                return false;
            }
            const std::size_t size = data[pos + 1];
            if (pos + 3 + size > length) {
                error = "long item runs past the end at offset " + std::to_string(pos);
                return false;
            }
            pos += 3 + size;
            continue;
        }
        // The low two bits give the data size, with 3 standing for four bytes. The item 0x75 0x08,
        // for instance, has size 1, type 1 and tag 7, and so sets the report size to 8.
        std::size_t size = prefix & 0x03;
        if (size == 3) size = 4;
        if (pos + 1 + size > length) {
            error = "item runs past the end at offset " + std::to_string(pos);
            return false;
        }
        // Data is little-endian: 0x34 0x12 gives 0x1234. An item without data reads as 0.
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint32_t>(data[pos + 1 + i]) << (8 * i);
        const unsigned type = (prefix >> 2) & 0x03;
        const unsigned tag = prefix >> 4;
        pos += 1 + size;

        if (type == 0) {  // main
            switch (tag) {
            case 0x8:    // Input
            case 0x9:    // Output
            case 0xB: {  // Feature
                // The item's own flags in `value` are not looked at, so constant padding counts
                // toward the length like any other field.
                const ReportKind kind = tag == 0x8 ? kInput : tag == 0x9 ? kOutput : kFeature;
                // Both factors are below 2^32, so the product fits; the sum
                // may not, and a wrapped sum would pass for a short report.
                const std::uint64_t field = static_cast<std::uint64_t>(global.reportSize) * global.reportCount;
                std::uint64_t& sum = bits[kind][global.reportId];
                if (sum > UINT64_MAX - field) {
                    // pos has already moved past this item; going back over its data and prefix
                    // gives the offset where it starts.
                    error = "report sizes overflow at offset " + std::to_string(pos - 1 - size);
                    return false;
                }
                sum += field;
                break;
            }
            case 0xA:  // Collection
                // Later top-level collections add to the lengths but leave the usage alone.
                // Without a usage before the first one, info.usage is 0.
                if (depth == 0 && !topLevelSeen) {
                    topLevelSeen = true;
                    info.usagePage = static_cast<std::uint16_t>(global.usagePage);
                    // A 4-byte usage carries its own page in the high half.
                    if (haveUsage && (firstUsage >> 16)) info.usagePage = static_cast<std::uint16_t>(firstUsage >> 16);
                    info.usage = static_cast<std::uint16_t>(firstUsage);
                }
                ++depth;
                break;
            case 0xC:  // End Collection
                if (depth == 0) {
                    error = "End Collection without Collection at offset " + std::to_string(pos - 1 - size);
                    return false;
                }
                --depth;
                break;
            default:
                break;
            }
            haveUsage = false;  // local items end with each main item
            firstUsage = 0;
        } else if (type == 1) {  // global
            switch (tag) {
            case 0x0:
                global.usagePage = value;
                break;
            case 0x7:
                global.reportSize = value;
                break;
            case 0x8:
                if (value == 0) {
                    error = "report id 0 at offset " + std::to_string(pos - 1 - size);
                    return false;
                }
                global.reportId = value;
                info.reportIds = true;
                break;
            case 0x9:
                global.reportCount = value;
                break;
            case 0xA:
                stack.push_back(global);
                break;
            case 0xB:
                if (stack.empty()) {
                    error = "Pop without Push at offset " + std::to_string(pos - 1 - size);
                    return false;
                }
                // This brings back the report id too, so the fields that follow count toward the
                // report that was current at the Push.
                global = stack.back();
                stack.pop_back();
                break;
            default:
                break;
            }
        } else if (type == 2) {  // local
            // When several usages precede one main item, the first is kept.
            if (tag == 0x0 && !haveUsage) {
                firstUsage = value;
                haveUsage = true;
            }
        }
    }
    if (depth != 0) {
        error = "collection not closed at the end of the descriptor";
        return false;
    }

    std::uint16_t* lengths[kKinds] = {&info.inputReportLength, &info.outputReportLength, &info.featureReportLength};
    for (int kind = 0; kind < kKinds; ++kind) {
        std::uint64_t largest = 0;
        // A started byte counts as a whole one: 12 bits are 1 + 1 = 2 bytes, stored as 3 with the
        // id byte.
        for (const auto& [id, count] : bits[kind]) largest = std::max(largest, count / 8 + (count % 8 != 0));
        // Without this, a kind that has no data would get length 1 for the id byte alone.
        if (largest == 0) continue;
        if (largest + 1 > 0xFFFF) {
            error = "a report longer than 65534 bytes";
            return false;
        }
        *lengths[kind] = static_cast<std::uint16_t>(largest + 1);
    }
    return true;
}

}  // namespace kq308
