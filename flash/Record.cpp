// The log record.
#include "flash/Record.h"

#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

namespace kq308::flash {
namespace {

using Json = nlohmann::ordered_json;

Json NullIfEmpty(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

std::string Hex4(unsigned value, const char* format = "%04x") {
    char text[8];
    std::snprintf(text, sizeof text, format, value & 0xFFFFu);
    return text;
}

}  // namespace

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string RecordLine(const std::string& time, const UnitFlash& unit, const UnitResult& result,
                       const ImageInfo& image) {
    const HidInterfaceInfo& info = unit.Device().info;
    Json record{{"time", time},
                {"path", info.path},
                {"serial", NullIfEmpty(info.serial)},
                {"location", NullIfEmpty(info.location)},
                {"vendor_id", Hex4(info.attributes.vendorId)},
                {"product_id", Hex4(info.attributes.productId)},
                {"image", image.file},
                {"checksum", Hex4(static_cast<unsigned>(image.checksum), "%04X")},
                {"sha256", image.sha256}};
    if (!image.version.empty()) record["version"] = image.version;
    record["ok"] = result.exitCode == 0;
    record["seconds"] = result.seconds;
    if (result.exitCode != 0) record["error"] = result.message;
    return record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace kq308::flash
