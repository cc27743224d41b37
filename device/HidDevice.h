#pragma once
// CHidDevice: one USB HID device, found as the n-th present device with given
// ids, opened for reading and writing, written with whole output reports.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "device/HidBackend.h"

class CHidDevice {
public:
    static constexpr std::size_t kMaxPath = 260;

    explicit CHidDevice(kq308::IHidBackend& backend);
    virtual ~CHidDevice();
    CHidDevice(const CHidDevice&) = delete;
    CHidDevice& operator=(const CHidDevice&) = delete;

    int Open(std::uint16_t nVendorId, std::uint16_t nProductId, std::uint32_t nOrdinal);
    // Whether Open may use an interface with this path; false with the reason.
    static bool CheckPath(const std::string& path, std::string& reason);
    void Close();
    int IsOpen() const;
    int Write(const std::uint8_t* pReport, std::size_t nLength);
    int GetOutputReportLength() const;
    int GetInputReportLength() const;
    long Read(std::uint8_t* pBuffer, std::size_t nLength);
    int SetOutputReport(const std::uint8_t* pReport, std::size_t nLength);

    const char* GetDevicePath() const { return m_szDevicePath; }
    const kq308::HidAttributes& GetAttributes() const { return m_Attributes; }
    const kq308::HidCaps& GetCaps() const { return m_Caps; }
    // The opened device's serial number and location, as the HID layer described them.
    const std::string& GetSerial() const { return m_strSerial; }
    const std::string& GetLocation() const { return m_strLocation; }
    // Why the last Open or Write failed (for example, access to a matching
    // device was denied); empty when nothing failed.
    const std::string& GetLastError() const { return m_strLastError; }

private:
    kq308::IHidBackend* m_pBackend;
    std::unique_ptr<kq308::IHidConnection> m_hDevice;
    char m_szDevicePath[kMaxPath] = {};
    kq308::HidAttributes m_Attributes;
    kq308::HidCaps m_Caps;
    std::string m_strSerial;
    std::string m_strLocation;
    int m_bClosed = 1;
    std::string m_strLastError;
};
