// The log record.
#include "flash/Record.h"

#include <nlohmann/json.hpp>

#include "device/SupportedDevices.h"
#include "image/Image.h"

namespace kq308::flash {
namespace {

using Json = nlohmann::ordered_json;

Json NullIfEmpty(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

}  // namespace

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
                {"checksum", ChecksumText(image.checksum)},
                {"sha256", image.sha256},
                {"ok", result.exitCode == 0},
                {"seconds", result.seconds}};
    if (result.exitCode != 0) record["error"] = result.message;
    return record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace kq308::flash
