#pragma once
// Virtual KQ308, legacy and unrelated HID devices behind the HID layer, for
// demos and tests. Each device feeds a CProtocolModel that checks every report
// and every pause and rebuilds the image the device received.
//
// Syntax of KQ308_VIRTUAL_DEVICE: devices separated by commas, each a kind
// followed by options separated by colons, e.g. "primary:len=65,legacy".
// Kinds: primary (0e8f:310d), legacy (1d79:0120), legacy2 (1d79:1338),
// legacy3 (7545:1369), other (046d:c31c, an unrelated keyboard).
// Options: len=N (output report length with the report-id byte, default 9),
// in=N (input report length, default 9), fail-open, denied (opening is refused
// for lack of permission; denied=MS: only for the first MS milliseconds of each
// stay, as while udev has not yet applied its rule), fail-write=N (the write of report N fails once),
// unplug=N (the device is gone from the write of report N on, until its next
// appear=), serial=S and location=L (its identity; none by default),
// appear=MS and leave=MS (present from MS milliseconds after the backend was
// made, gone again at MS), long-path (a path of 300 characters), busy (held by another program). As
// on hardware, a device has one writer at a time: while a connection to it is
// open, a further Open is refused as in use. Reports are
// counted per opening from 0, the command report: data report i is report i + 1.
// appear= and leave= may repeat, in increasing time, each leave= closing the
// window the appear= before it opened, so one unit can be plugged several
// times: "primary:serial=A:leave=3000:appear=5000:leave=9000". A leave= first
// means present from the start; the last window stays open without a leave=.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/HidBackend.h"
#include "device/Sleeper.h"
#include "device/virtual/ProtocolModel.h"

namespace kq308 {

class CInterruptibleWait;

// The clock the virtual devices stamp arrivals with.
class IVirtualClock {
public:
    virtual ~IVirtualClock() = default;
    virtual std::chrono::nanoseconds Now() const = 0;
    // Lets the time run to `until` (or Wake): the steady clock waits, virtual
    // time advances at once. False when the wait was stopped.
    virtual bool RunUntil(std::chrono::nanoseconds until, CInterruptibleWait& wait);
};

// The steady clock: for real pacing (kq308 --simulate, benchmarks).
IVirtualClock& SteadyVirtualClock();

// Virtual time for fast tests: a sleeper whose pauses advance the clock the
// virtual devices see, so the model checks the pauses the transfer asked for
// without waiting for them. Writes take no virtual time.
class CVirtualTime final : public ISleeper, public IVirtualClock {
public:
    void Pause(unsigned milliseconds) override;
    std::chrono::nanoseconds Now() const override;
    bool RunUntil(std::chrono::nanoseconds until, CInterruptibleWait& wait) override;
    void Advance(std::chrono::nanoseconds step);
    // Every pause asked for, in order.
    std::vector<unsigned> Pauses() const;

private:
    std::atomic<std::int64_t> m_nNow{0};
    mutable std::mutex m_Mutex;
    std::vector<unsigned> m_Pauses;
};

// When a virtual device is plugged in, in milliseconds after the backend was made.
struct VirtualPresence {
    long appearMs = 0;
    long leaveMs = -1;  // -1: stays
};

struct VirtualDeviceConfig {
    std::string kind;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t outputReportLength = 9;
    std::uint16_t inputReportLength = 9;
    bool failOpen = false;
    bool denied = false;
    long deniedMs = 0;    // with denied=MS: refused only this long after each appearance
    long failWrite = -1;  // report index, -1 for none
    long unplug = -1;
    std::vector<VirtualPresence> presence{VirtualPresence{}};  // in time order, never empty
    std::string serial;
    std::string location;
    bool longPath = false;
    bool busy = false;
};

// Parses a device list; false with a reason on any error (nothing is half-taken).
// The empty list is valid and has no devices.
bool ParseVirtualDeviceList(const std::string& deviceList, std::vector<VirtualDeviceConfig>& devices,
                            std::string& error);

class CVirtualHidBackend final : public IHidBackend {
public:
    // clock: null for the steady clock. It must outlive the backend.
    explicit CVirtualHidBackend(std::vector<VirtualDeviceConfig> devices, IVirtualClock* clock = nullptr);
    ~CVirtualHidBackend() override;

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
    CProtocolModel Model(std::size_t device) const;
    // The models of all its openings, in order (a unit plugged again and flashed again).
    std::vector<CProtocolModel> Models(std::size_t device) const;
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

    IVirtualClock* m_pClock;
    std::chrono::nanoseconds m_Created;
    // Shared with open connections, so a connection outliving the backend
    // stays safe.
    std::vector<std::shared_ptr<Device>> m_Devices;
    std::shared_ptr<Changes> m_pChanges;
};

// The backend for a device list; null with a reason when the list is invalid.
std::unique_ptr<CVirtualHidBackend> CreateVirtualHidBackend(const std::string& deviceList, std::string& error,
                                                            IVirtualClock* clock = nullptr);

// The devices KQ308_VIRTUAL_DEVICE asks for: false when it is unset; otherwise
// true, with the backend (no device at all for an empty value), or null and
// the reason when the list is invalid.
bool VirtualHidBackendFromEnvironment(std::unique_ptr<CVirtualHidBackend>& backend, std::string& error);

}  // namespace kq308
