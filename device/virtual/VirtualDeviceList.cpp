// The parser of KQ308_VIRTUAL_DEVICE's device list.
#include "device/virtual/VirtualDeviceList.h"

#include <charconv>

#include "device/SupportedDevices.h"

namespace kq308 {

namespace {

// An unrelated HID device (a keyboard), which must never be opened.
constexpr std::uint16_t kOtherVendorId = 0x046D;
constexpr std::uint16_t kOtherProductId = 0xC31C;

// Sets just the two ids, and leaves config untouched when the name is unknown.
bool LookUpKind(const std::string& name, VirtualDeviceConfig& config) {
    if (name == "other") {
        config.vendorId = kOtherVendorId;
        config.productId = kOtherProductId;
        return true;
    }
    for (const SupportedDevice& device : SupportedDevices()) {
        if (name != device.name) continue;
        config.vendorId = device.vendorId;
        config.productId = device.productId;
        return true;
    }
    return false;
}

// Keeps empty parts and returns at least one, so fields[0] below always exists: "a,,b" gives three
// parts and "" gives one. The empty item after a trailing comma is therefore looked up as a kind
// with an empty name, not skipped.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::string Trim(const std::string& text) {
    std::size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    std::size_t e = text.find_last_not_of(" \t");
    return text.substr(b, e - b + 1);
}

// The whole text must be a number within the bounds, ends included: "12x" leaves ptr short of
// last, and a number too large for long sets ec. value may have been written even when this
// returns false.
bool ParseNumber(const std::string& text, long min, long max, long& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    auto [ptr, ec] = std::from_chars(first, last, value);
    return !text.empty() && ec == std::errc() && ptr == last && value >= min && value <= max;
}

}  // namespace

bool ParseVirtualDeviceList(const std::string& deviceList, std::vector<VirtualDeviceConfig>& devices,
                            std::string& error) {
    // Filled apart from devices and moved over at the very end, so an error in a later item leaves
    // the caller's list as it was.
    std::vector<VirtualDeviceConfig> parsed;
    // Split would turn an empty list into one empty item, so it is handled first.
    if (Trim(deviceList).empty()) {
        devices.clear();
        return true;
    }
    for (const std::string& rawItem : Split(deviceList, ',')) {
        const std::string item = Trim(rawItem);
        std::vector<std::string> fields = Split(item, ':');
        VirtualDeviceConfig config;
        // A new config already holds one default window. Clearing it lets the appear= and leave=
        // branches see whether a window was given before them.
        config.presence.clear();
        config.kind = Trim(fields[0]);
        if (!LookUpKind(config.kind, config)) {
            error =
                "unknown virtual device \"" + config.kind + "\" (expected primary, legacy, legacy2, legacy3 or other)";
            return false;
        }
        for (std::size_t f = 1; f < fields.size(); ++f) {
            const std::string option = Trim(fields[f]);
            const std::size_t eq = option.find('=');
            // Without a "=", eq is npos and the name is the whole option.
            const std::string name = option.substr(0, eq);
            const std::string value = eq == std::string::npos ? std::string() : option.substr(eq + 1);
            const bool hasValue = eq != std::string::npos;
            long number = 0;
            // The parsed value is left in number, which is fresh for each option and means
            // something only after a true result.
            auto needNumber = [&](long min, long max) {
                if (hasValue && ParseNumber(value, min, max, number)) return true;
                error = "virtual device option \"" + option + "\" needs a number from " + std::to_string(min) + " to " +
                        std::to_string(max);
                return false;
            };
            auto noValue = [&] {
                if (!hasValue) return true;
                error = "virtual device option \"" + name + "\" takes no value";
                return false;
            };
            if (name == "len") {
                if (!needNumber(0, 1024)) return false;
                config.outputReportLength = static_cast<std::uint16_t>(number);
            } else if (name == "in") {
                if (!needNumber(0, 1024)) return false;
                config.inputReportLength = static_cast<std::uint16_t>(number);
            } else if (name == "fail-write") {
                if (!needNumber(0, 1000000)) return false;
                config.failWrite = number;
            } else if (name == "unplug") {
                if (!needNumber(0, 1000000)) return false;
                config.unplug = number;
            } else if (name == "appear") {
                if (!needNumber(0, 86400000)) return false;
                if (!config.presence.empty() && config.presence.back().leaveMs < 0) {
                    error = "virtual device option \"" + option + "\": the device is already present (leave= first)";
                    return false;
                }
                // An equal time is refused too: after leave=3000, appear=3000 fails and
                // appear=3001 passes. Windows thus stay in time order with a gap between them.
                if (!config.presence.empty() && number <= config.presence.back().leaveMs) {
                    error = "virtual device option \"" + option + "\" must come after the leave= before it";
                    return false;
                }
                // The -1 marks the window as open until a leave= closes it; the checks here and
                // under leave= rely on that mark.
                config.presence.push_back({number, -1});
            } else if (name == "leave") {
                if (!needNumber(1, 86400000)) return false;
                if (config.presence.empty()) config.presence.push_back({0, -1});  // present from the start
                // Taken after the push_back above, which could have moved the elements and left an
                // earlier reference dangling.
                VirtualPresence& window = config.presence.back();
                if (window.leaveMs >= 0) {
                    error = "virtual device option \"" + option + "\": the device has already left (appear= first)";
                    return false;
                }
                // Refuses an empty window: after appear=5000 the earliest leave= is 5001.
                if (number <= window.appearMs) {
                    error = "virtual device option \"" + option + "\" must come after its appear=";
                    return false;
                }
                window.leaveMs = number;
            } else if (name == "serial" || name == "location") {
                // The value runs from the first "=", so it may hold further "=" signs, but no
                // comma or colon, as those have already split the text.
                if (!hasValue || value.empty()) {
                    error = "virtual device option \"" + name + "\" needs a value";
                    return false;
                }
                (name == "serial" ? config.serial : config.location) = value;
            } else if (name == "fail-open") {
                if (!noValue()) return false;
                config.failOpen = true;
            } else if (name == "denied") {
                if (hasValue && !needNumber(1, 86400000)) return false;
                // Both fields are set each time, so a later denied replaces an earlier one:
                // denied=500 gives false and 500, a bare denied gives true and 0.
                config.denied = !hasValue;
                config.deniedMs = hasValue ? number : 0;
            } else if (name == "long-path") {
                if (!noValue()) return false;
                config.longPath = true;
            } else if (name == "busy") {
                if (!noValue()) return false;
                config.busy = true;
            } else {
                error = "unknown virtual device option \"" + option + "\" for " + config.kind;
                return false;
            }
        }
        // With neither appear= nor leave= the device is present from 0 ms on without end. This
        // also keeps presence non-empty, which the config promises.
        if (config.presence.empty()) config.presence.push_back({});
        parsed.push_back(config);
    }
    devices = std::move(parsed);
    return true;
}

}  // namespace kq308
