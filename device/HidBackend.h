#pragma once
// The HID layer: the few system services CHidDevice needs. One implementation
// per platform (device/linux, device/win32) and the virtual one
// (device/virtual). The walk over interfaces and the transfer protocol live
// above this layer and are the same on every backend.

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
};

// The backend of this process: virtual devices when KQ308_VIRTUAL_DEVICE is
// set, else the platform's.
IHidBackend& DefaultHidBackend();
// Lets a test put its own backend in place for CDownloaders constructed
// afterwards; null restores the process's backend.
void SetDefaultHidBackend(IHidBackend* backend);

}  // namespace kq308
