// The event builders.
#include "cli/EventJson.h"

#include "device/SupportedDevices.h"
#include "image/Image.h"

namespace kq308::cli {

// Builds the JSON values of the events and turns a finished value into one line of text. The
// builders print nothing: a caller passes their result through JsonLine and writes it. Unknown
// texts mostly go through NullIfEmpty, so their key stays with a null, while facts that apply only
// to some runs are left out altogether.
std::string JsonLine(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json NullIfEmpty(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

Json ImageEvent(const flash::ImageInfo& image) {
    Json event{{"event", "image"}, {"file", image.file}, {"checksum", ChecksumText(image.checksum)}};
    // An image without a version gets no key at all, not a null.
    if (!image.version.empty()) event["version"] = image.version;
    return event;
}

Json WaitingEvent(double seconds) {
    return {{"event", "waiting"}, {"seconds", seconds < 0 ? Json(nullptr) : Json(seconds)}};
}

Json DeviceEvent(const ScannedDevice& d) {
    return {{"event", "device"},
            {"path", d.info.path},
            {"serial", NullIfEmpty(d.info.serial)},
            {"location", NullIfEmpty(d.info.location)},
            {"vendor_id", Hex4(d.info.attributes.vendorId)},
            {"product_id", Hex4(d.info.attributes.productId)},
            {"kind", DeviceKind(d.primary)},
            {"output_report_length", d.info.caps.outputReportLength}};
}

Json ProgressEvent(const ScannedDevice* device, int progress) {
    Json event{{"event", "progress"}};
    if (device) {
        event["path"] = device->info.path;
        event["serial"] = NullIfEmpty(device->info.serial);
    }
    event["progress"] = progress;
    // Progress counts hundredths of a percent: 4250 gives 42.5. The divisor is a double so that
    // the fraction survives.
    event["percent"] = progress / 100.0;
    return event;
}

Json ResultEvent(bool single, int exitCode, const std::string& message, const ScannedDevice* device,
                 const flash::UnitResult* result) {
    const bool ok = exitCode == 0;
    Json event{{"event", "result"},
               {"ok", ok},
               {"exit_code", exitCode},
               {"path", device ? NullIfEmpty(device->info.path) : Json(nullptr)}};
    // With several units the key is there even when no device is known, then as null.
    if (!single) event["serial"] = device ? NullIfEmpty(device->info.serial) : Json(nullptr);
    if (!ok) event["error"] = message;
    if (!result) return event;
    if (result->signal) {
        event["signal"] = result->signal->name;
        // The percentage is given only beside partial_image, and both only for a unit that a
        // signal ended.
        if (result->partialImage) {
            event["partial_image"] = true;
            event["stopped_at_percent"] = result->stoppedAtPercent;
        }
    }
    if (!single || ok) event["seconds"] = result->seconds;
    if (const auto& v = result->virtualDevice)
        event["virtual_device"] = {
            {"complete", v->complete}, {"checksum", ChecksumText(v->checksum)}, {"violations", v->violations}};
    // Independent of ok: this error can stand in a successful result too.
    if (!result->simulateOutError.empty()) event["simulate_out_error"] = result->simulateOutError;
    return event;
}

Json SummaryEvent(int ok, int failed, int exitCode) {
    return {{"event", "summary"}, {"ok", ok}, {"failed", failed}, {"exit_code", exitCode}};
}

}  // namespace kq308::cli
