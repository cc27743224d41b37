// CHidDevice: the walk over the present HID interfaces, written once above the
// HID layer.
#include "device/HidDevice.h"

#include <cstring>
#include <string>

#include "device/DebugText.h"

CHidDevice::CHidDevice(kq308::IHidBackend& backend) : m_pBackend(&backend) {}

CHidDevice::~CHidDevice() {
    if (!m_bClosed) Close();
}

int CHidDevice::Open(std::uint16_t nVendorId, std::uint16_t nProductId, std::uint32_t nOrdinal) {
    m_hDevice.reset();
    m_strLastError.clear();
    std::uint32_t count = 0;
    for (std::uint32_t index = 0;; ++index) {
        kq308::HidInterfaceInfo info;
        if (m_pBackend->Describe(index, info) != kq308::HidEnumStatus::Found) break;
        std::string reason;
        if (!CheckPath(info.path, reason)) {
            kq308::EmitDebugText("Device path too long, skipped: " + info.path + "\n");
            // The user hears why a matching device was passed over.
            if (info.attributes.vendorId == nVendorId && info.attributes.productId == nProductId)
                m_strLastError = reason;
            continue;
        }
        std::memcpy(m_szDevicePath, info.path.c_str(), info.path.size() + 1);
        // Ids come from the system's description, so a device that does not
        // match is never opened for reading and writing.
        if (info.attributes.vendorId != nVendorId || info.attributes.productId != nProductId) continue;
        std::string error;
        std::unique_ptr<kq308::IHidConnection> connection = m_pBackend->Open(info.path, error);
        if (!connection) {
            // Not counted, as a device that cannot be opened is not there for us;
            // the reason is kept for the user (a missing udev rule, say).
            m_strLastError = error;
            continue;
        }
        m_Attributes = info.attributes;
        m_Caps = info.caps;
        m_strSerial = info.serial;
        m_strLocation = info.location;
        if (count == nOrdinal) {
            m_hDevice = std::move(connection);
            m_bClosed = 0;
            m_strLastError.clear();
            return 1;
        }
        ++count;
    }
    return 0;
}

bool CHidDevice::CheckPath(const std::string& path, std::string& reason) {
    // A truncated path could name another device: never open one.
    if (path.size() + 1 <= kMaxPath) return true;
    reason = "the device path is " + std::to_string(path.size()) + " characters long, more than the " +
             std::to_string(kMaxPath - 1) + " this program takes: " + path.substr(0, 40) + "...";
    return false;
}

void CHidDevice::Close() {
    m_hDevice.reset();
    m_bClosed = 1;
}

int CHidDevice::IsOpen() const {
    return m_hDevice ? 1 : 0;
}

int CHidDevice::Write(const std::uint8_t* pReport, std::size_t nLength) {
    if (!m_hDevice) {
        m_strLastError = "no device is open";
        return 0;
    }
    std::string error;
    if (!m_hDevice->Write(pReport, nLength, error)) {
        m_strLastError = error;
        return 0;
    }
    return 1;
}

int CHidDevice::GetOutputReportLength() const {
    return m_Caps.outputReportLength;
}

int CHidDevice::GetInputReportLength() const {
    return m_Caps.inputReportLength;
}

long CHidDevice::Read(std::uint8_t* pBuffer, std::size_t nLength) {
    if (!m_hDevice) return -1;
    std::string error;
    long n = m_hDevice->Read(pBuffer, nLength, error);
    if (n < 0) m_strLastError = error;
    return n;
}

int CHidDevice::SetOutputReport(const std::uint8_t* pReport, std::size_t nLength) {
    if (m_hDevice) m_hDevice->SetOutputReport(pReport, nLength);
    return 1;
}
