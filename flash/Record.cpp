// The log record.
#include "flash/Record.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>

#include <nlohmann/json.hpp>

#include "device/SupportedDevices.h"
#include "image/Image.h"
#include "platform/SystemIdentity.h"

namespace kq308::flash {
namespace {

using Json = nlohmann::ordered_json;

// Keeps the key in the record with a null value, so a reader need not tell an empty string from an
// absent one.
Json NullIfEmpty(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

}  // namespace

std::string NewRecordId() {
    std::array<std::uint8_t, 16> bytes{};
    if (!SystemRandom(bytes.data(), bytes.size())) {
        // Never seen; the library's own source still gives a unique id.
        std::random_device device;
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(device());
    }
    // Keeps the low four bits and sets the high ones to 4: 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4: random
    // The top two bits become 10, so 0xFF turns into 0xBF and this byte's first digit is 8, 9, a
    // or b.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before these bytes group the digits 8-4-4-4-12, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        // Two digits and the terminating null.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        text += hex;
    }
    return text;
}

// The ordered JSON type writes keys as inserted, so the order here is the order in the log.
std::string RecordLine(const RecordFacts& facts) {
    const HidInterfaceInfo& info = facts.device;
    Json record{{"time", facts.time},
                {"record_id", facts.identity.recordId},
                {"host", NullIfEmpty(facts.identity.host)},
                {"sequence", facts.identity.sequence},
                {"path", info.path},
                {"serial", NullIfEmpty(info.serial)},
                {"location", NullIfEmpty(info.location)},
                {"vendor_id", Hex4(info.attributes.vendorId)},
                {"product_id", Hex4(info.attributes.productId)},
                {"image", facts.imageFile},
                {"checksum", ChecksumText(facts.imageChecksum)},
                {"sha256", facts.imageSha256}};
    if (!facts.imageVersion.empty()) record["version"] = facts.imageVersion;
    record["ok"] = facts.ok;
    record["seconds"] = facts.seconds;
    if (!facts.ok) record["error"] = facts.error;
    // Indent -1 keeps the record on one line, with line breaks inside strings escaped; invalid
    // UTF-8 is replaced, where the default handler would throw.
    return record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace kq308::flash
