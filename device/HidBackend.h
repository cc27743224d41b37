#pragma once
// The HID layer: the few system services CHidDevice needs. One implementation
// per platform (device/linux, device/win32) and the virtual one
// (device/virtual). The walk over interfaces and the transfer protocol live
// above this layer and are the same on every backend.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kq308 {

struct HidAttributes {
    std::uint32_t size = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;
};

// Report lengths count the report-id byte, as Windows does: an 8-byte output
// report without report ids has length 9.
struct HidCaps {
    std::uint16_t usage = 0;
    std::uint16_t usagePage = 0;
    std::uint16_t inputReportLength = 0;
    std::uint16_t outputReportLength = 0;
    std::uint16_t featureReportLength = 0;
};

struct HidInterfaceInfo {
    std::string path;
    HidAttributes attributes;
    HidCaps caps;
    // The device's serial number (UTF-8); empty when it has none.
    std::string serial;
    // Where the device is plugged in, in the form the system shows it (a USB
    // port path such as "1-2.3" on Linux, a location path on Windows); empty
    // when unknown. Two units plugged in at once never share one, so it tells
    // units without a serial number apart (interfaces of one unit do share it).
    std::string location;
};

enum class HidEnumStatus {
    Found,   // info is filled in
    End,     // no interface has that index
    Failed,  // the system's enumeration failed; the backend has emitted its debug text
};

// One device opened for reading and writing. Destroying it closes the device.
class IHidConnection {
public:
    virtual ~IHidConnection() = default;
    // Writes one whole output report, report-id byte first. A write that the
    // system fails, or that takes fewer bytes than given, is false with a reason.
    virtual bool Write(const std::uint8_t* data, std::size_t length, std::string& error) = 0;
    // Reads one input report; the number of bytes read, or -1 with a reason.
    virtual long Read(std::uint8_t* buffer, std::size_t length, std::string& error) = 0;
    virtual bool SetOutputReport(const std::uint8_t* data, std::size_t length) = 0;
};

// Tells a waiting caller that HID interfaces came or went, so that it looks
// again (Describe) instead of polling. Changes are counted from the monitor's
// creation: create it, then enumerate, then wait, and no arrival is missed.
class IHidChangeMonitor {
public:
    enum class Wake {
        Changed,   // an interface came or went since the monitor was made or last said Changed
        TimedOut,  // nothing known to have changed within the timeout
        Stopped,   // Stop() was called; every later wait returns at once
    };
    virtual ~IHidChangeMonitor() = default;
    // timeout: milliseconds::max() waits for a change or Stop() alone.
    virtual Wake WaitForChange(std::chrono::milliseconds timeout) = 0;
    // Wakes a waiting thread for shutdown; callable from any thread.
    virtual void Stop() = 0;
};

class IHidBackend {
public:
    virtual ~IHidBackend() = default;
    // The index-th present HID interface in the system's order, described
    // without opening it for reading and writing, so that only devices whose
    // ids match are ever opened. Emits "Request interface data error\n" at End.
    virtual HidEnumStatus Describe(std::uint32_t index, HidInterfaceInfo& info) = 0;
    // Opens a described interface for reading and writing; null with a reason
    // (which says so when access was denied).
    virtual std::unique_ptr<IHidConnection> Open(const std::string& path, std::string& error) = 0;
    // Watches for interfaces coming and going from now on. This default,
    // for backends that cannot be told, says Changed every 200 ms so that the
    // caller looks again at a steady pace.
    virtual std::unique_ptr<IHidChangeMonitor> WatchChanges();
};

// The backend of this process: virtual devices when KQ308_VIRTUAL_DEVICE is
// set, else the platform's.
IHidBackend& DefaultHidBackend();
// Lets a test put its own backend in place for CDownloaders constructed
// afterwards; null restores the process's backend.
void SetDefaultHidBackend(IHidBackend* backend);

}  // namespace kq308
