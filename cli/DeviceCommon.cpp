// The device commands' shared pieces.
#include "cli/DeviceCommon.h"

#include <cstdio>

#include "cli/StopSignals.h"
#include "device/DeviceScan.h"
#include "device/SupportedDevices.h"

namespace kq308::cli {
namespace {

// Supplies the device commands with their backend, their messages and their JSON pieces.
// ChooseBackend fills a BackendChoice that the other helpers and the callers read from, and
// FindVirtualVerdict later looks in the same object for the device that was written to. The text
// helpers keep no state.
std::string SupportedIdList() {
    std::string list;
    for (const SupportedDevice& device : SupportedDevices()) {
        if (!list.empty()) list += ", ";
        list += Hex4(device.vendorId) + ":" + Hex4(device.productId);
    }
    return list;
}

}  // namespace

// An indent of -1 gives the compact form, and line breaks inside strings are escaped, so the
// newline added here is the only one.
std::string JsonLine(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json NullIfEmpty(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

std::string Hex4(unsigned value) {
    char text[8];
    // The mask keeps the result at four digits: 0x10E8F gives "0e8f". Without it a large value
    // would be cut off by the buffer and lose its low digits.
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFFu);
    return text;
}

std::string Checksum4(int checksum) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(checksum) & 0xFFFFu);
    return text;
}

std::string NoDeviceMessage() {
    return "no supported device found (looked for " + SupportedIdList() + ")";
}

// Pass the backend without the selector's filter, since the scan here is meant to show what else
// could be picked.
std::string NoMatchMessage(const DeviceSelector& selector, IHidBackend& backend) {
    std::string attached;
    for (const ScannedDevice& d : ScanSupportedDevices(backend)) {
        attached += attached.empty() ? "" : "; ";
        attached += d.info.path + " (" + (d.primary ? "primary" : "legacy") + ", serial " +
                    (d.info.serial.empty() ? "-" : d.info.serial) + ", location " +
                    (d.info.location.empty() ? "-" : d.info.location) + ")";
    }
    return "no supported device matches " + selector.Describe() +
           (attached.empty() ? "; none is attached" : "; attached: " + attached);
}

// The environment is asked first and wins over simulate, which only supplies a single "primary"
// device when the environment names none. On success choice.backend is set; for virtual devices it
// points into choice.virtualBackend, so it is valid only while that is owned.
bool ChooseBackend(bool simulate, BackendChoice& choice, std::string& error) {
    if (!VirtualHidBackendFromEnvironment(choice.virtualBackend, error)) {
        if (!simulate) {
            choice.backend = &DefaultHidBackend();
            return true;
        }
        choice.virtualBackend = CreateVirtualHidBackend("primary", error);
    }
    // Reached with a null pointer when creating the virtual devices failed. Returning false here
    // is what keeps a bad device list from ending in a write to real hardware.
    if (!choice.virtualBackend) {
        error = "KQ308_VIRTUAL_DEVICE: " + error;
        return false;
    }
    choice.backend = choice.virtualBackend.get();
    return true;
}

// Matches by exact path. With real hardware, or a path that no virtual device has, found stays
// false and the model is just its default, so check found first.
VirtualVerdict FindVirtualVerdict(const BackendChoice& choice, const std::string& path) {
    VirtualVerdict verdict;
    if (!choice.virtualBackend) return verdict;
    for (std::size_t i = 0; i < choice.virtualBackend->DeviceCount(); ++i) {
        if (choice.virtualBackend->Path(i) != path) continue;
        verdict.found = true;
        verdict.model = choice.virtualBackend->Model(i);
    }
    return verdict;
}

// The context is cast without a check and must point to an ImmediateStop. errLine is set in both
// modes; outLine is left as it came unless JSON was asked for.
void ComposeImmediateStop(const StopSignal& signal, std::string& errLine, std::string& outLine, void* context) {
    const auto* stop = static_cast<const ImmediateStop*>(context);
    const std::string message =
        std::string("stopped by ") + signal.name + " before the download began; nothing was written to a device";
    errLine = "kq308: " + message + "\n";
    if (stop->json)
        outLine = JsonLine(Json{{"event", "result"},
                                {"ok", false},
                                {"exit_code", signal.exitCode},
                                {"path", nullptr},
                                {"error", message},
                                {"signal", signal.name}});
}

Json VerdictJson(const ProtocolModel& model) {
    return {{"complete", model.IsComplete()},
            {"checksum", Checksum4(model.Checksum())},
            {"violations", model.ViolationCount()}};
}

}  // namespace kq308::cli
