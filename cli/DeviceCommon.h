#pragma once
// What the device commands (list, download, download --all, station) share:
// the backend they use, the JSON lines they write, the texts they show.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "device/HidBackend.h"
#include "device/SelectedHidBackend.h"
#include "device/virtual/VirtualHidBackend.h"

namespace kq308::cli {

// Members in the order they are written, as README shows them.
using Json = nlohmann::ordered_json;

// One line of JSON. File names are bytes, not always UTF-8: bytes that are not
// valid UTF-8 become U+FFFD, so the line stays valid JSON.
std::string JsonLine(const Json& value);
// null for an unknown (empty) text, as the JSON formats write it.
Json NullIfEmpty(const std::string& text);

std::string Hex4(unsigned value);     // "0e8f"
std::string Checksum4(int checksum);  // "1A2B"
std::string NoDeviceMessage();
// The selector and what is attached, so that the user can pick again.
std::string NoMatchMessage(const DeviceSelector& selector, IHidBackend& backend);

// The lines a stop signal leaves before a transfer started (context: an ImmediateStop).
struct ImmediateStop {
    bool json;
};
struct StopSignal;
void ComposeImmediateStop(const StopSignal& signal, std::string& errLine, std::string& outLine, void* context);

// Virtual devices when asked for (--simulate or KQ308_VIRTUAL_DEVICE, an empty
// value meaning none), else the platform's. A bad device list is an error: it
// never falls back to hardware.
struct BackendChoice {
    std::unique_ptr<VirtualHidBackend> virtualBackend;
    IHidBackend* backend = nullptr;
};
bool ChooseBackend(bool simulate, BackendChoice& choice, std::string& error);

// The virtual device's verdict, when the device written to is one.
struct VirtualVerdict {
    bool found = false;
    ProtocolModel model{9};
};
VirtualVerdict FindVirtualVerdict(const BackendChoice& choice, const std::string& path);
// The verdict as the result event carries it.
Json VerdictJson(const ProtocolModel& model);

}  // namespace kq308::cli
