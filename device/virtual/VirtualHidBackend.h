#pragma once
// Virtual KQ308, legacy and unrelated HID devices behind the HID layer, for
// demos and tests. Each device feeds a ProtocolModel that checks every report
// and every pause and rebuilds the image the device received.
//
// The device list's syntax: device/virtual/VirtualDeviceList.h.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/HidBackend.h"
#include "device/virtual/ProtocolModel.h"
#include "device/virtual/VirtualClock.h"
#include "device/virtual/VirtualDeviceList.h"

namespace kq308 {

class VirtualHidBackend final : public IHidBackend {
public:
    // clock: null for the steady clock. It must outlive the backend.
    explicit VirtualHidBackend(std::vector<VirtualDeviceConfig> devices, IVirtualClock* clock = nullptr);
    ~VirtualHidBackend() override;

    HidEnumStatus Describe(std::uint32_t index, HidInterfaceInfo& info) override;
    std::unique_ptr<IHidConnection> Open(const std::string& path, std::string& error) override;
    // Wakes at every appear= and leave= time and at every unplug=, in the
    // backend's clock: virtual time runs on to the next of them at once. The
    // monitor must not outlive the clock.
    std::unique_ptr<IHidChangeMonitor> WatchChanges() override;

    // Inspection, for tests and --simulate-out. Device i is the i-th of the list.
    std::size_t DeviceCount() const;
    const VirtualDeviceConfig& Config(std::size_t device) const;
    std::string Path(std::size_t device) const;
    // The model of the device's latest opening (a fresh model at each opening).
    ProtocolModel Model(std::size_t device) const;
    // The models of all its openings, in order (a unit plugged again and flashed again).
    std::vector<ProtocolModel> Models(std::size_t device) const;
    // Every report written during the latest opening, byte for byte.
    std::vector<std::vector<std::uint8_t>> Reports(std::size_t device) const;
    int OpenCount(std::size_t device) const;        // successful openings so far
    int OpenConnections(std::size_t device) const;  // connections not yet closed
    // Writes tried on the device over all its openings, failed ones included.
    long WriteCount(std::size_t device) const;

private:
    struct Device;
    struct Changes;
    class Connection;
    class ChangeMonitor;

    IVirtualClock* m_clock;
    std::chrono::nanoseconds m_created;
    // Shared with open connections, so a connection outliving the backend
    // stays safe.
    std::vector<std::shared_ptr<Device>> m_devices;
    std::shared_ptr<Changes> m_changes;
};

// The backend for a device list; null with a reason when the list is invalid.
std::unique_ptr<VirtualHidBackend> CreateVirtualHidBackend(const std::string& deviceList, std::string& error,
                                                           IVirtualClock* clock = nullptr);

// The devices KQ308_VIRTUAL_DEVICE asks for: false when it is unset; otherwise
// true, with the backend (no device at all for an empty value), or null and
// the reason when the list is invalid.
bool VirtualHidBackendFromEnvironment(std::unique_ptr<VirtualHidBackend>& backend, std::string& error);

}  // namespace kq308
