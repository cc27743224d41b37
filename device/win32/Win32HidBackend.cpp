// The HID layer on SetupAPI and hid.dll, narrow forms throughout. Every
// Describe builds and destroys its own device information set, as the walk
// asks one index at a time. Ids and report lengths are read through a handle
// opened with no access rights, so no HID device that does not match (a
// keyboard, a security key) is ever opened for reading and writing.
#include <windows.h>
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "device/HidBackend.h"
#include "device/PlatformHidBackend.h"
#include "device/win32/Win32DebugOutput.h"
#include "platform/win32/ErrorText.h"
#include "platform/win32/UniqueHandle.h"

namespace kq308 {
namespace {

using win32::EmitSystemDebugText;

class CDeviceInfoSet {
public:
    explicit CDeviceInfoSet(HDEVINFO set) : m_hSet(set) {}
    ~CDeviceInfoSet() {
        if (m_hSet != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(m_hSet);
    }
    CDeviceInfoSet(const CDeviceInfoSet&) = delete;
    CDeviceInfoSet& operator=(const CDeviceInfoSet&) = delete;
    HDEVINFO Get() const { return m_hSet; }

private:
    HDEVINFO m_hSet;
};

class CPreparsedData {
public:
    explicit CPreparsedData(HANDLE device) {
        if (!HidD_GetPreparsedData(device, &m_pData)) m_pData = nullptr;
    }
    ~CPreparsedData() {
        if (m_pData) HidD_FreePreparsedData(m_pData);
    }
    CPreparsedData(const CPreparsedData&) = delete;
    CPreparsedData& operator=(const CPreparsedData&) = delete;
    PHIDP_PREPARSED_DATA Get() const { return m_pData; }

private:
    PHIDP_PREPARSED_DATA m_pData = nullptr;
};

// Ids and capabilities through a handle without read or write access: Windows
// allows that for every HID device, and it touches no report.
void ReadIdentity(const char* path, HidInterfaceInfo& info) {
    win32::UniqueHandle query(CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!query.IsValid()) return;  // ids stay 0:0, which nothing matches
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(query.Get(), &attributes)) return;
    info.attributes.size = attributes.Size;
    info.attributes.vendorId = attributes.VendorID;
    info.attributes.productId = attributes.ProductID;
    info.attributes.versionNumber = attributes.VersionNumber;
    CPreparsedData preparsed(query.Get());
    HIDP_CAPS caps{};
    if (preparsed.Get() && HidP_GetCaps(preparsed.Get(), &caps) == HIDP_STATUS_SUCCESS) {
        info.caps.usage = caps.Usage;
        info.caps.usagePage = caps.UsagePage;
        info.caps.inputReportLength = caps.InputReportByteLength;
        info.caps.outputReportLength = caps.OutputReportByteLength;
        info.caps.featureReportLength = caps.FeatureReportByteLength;
    }
}

class CWin32HidConnection final : public IHidConnection {
public:
    explicit CWin32HidConnection(HANDLE h) : m_Handle(h) {}

    bool Write(const std::uint8_t* data, std::size_t length, std::string& error) override {
        DWORD written = 0;
        if (!WriteFile(m_Handle.Get(), data, static_cast<DWORD>(length), &written, nullptr)) {
            error = "WriteFile: " + win32::ErrorText(GetLastError());
            return false;
        }
        if (written != length) {
            error = "WriteFile took " + std::to_string(written) + " of " + std::to_string(length) +
                    " bytes";
            return false;
        }
        return true;
    }

    long Read(std::uint8_t* buffer, std::size_t length, std::string& error) override {
        DWORD got = 0;
        if (!ReadFile(m_Handle.Get(), buffer, static_cast<DWORD>(length), &got, nullptr)) {
            error = "ReadFile: " + win32::ErrorText(GetLastError());
            return -1;
        }
        return static_cast<long>(got);
    }

    bool SetOutputReport(const std::uint8_t* data, std::size_t length) override {
        return HidD_SetOutputReport(m_Handle.Get(), const_cast<std::uint8_t*>(data),
                                    static_cast<ULONG>(length)) != FALSE;
    }

private:
    win32::UniqueHandle m_Handle;
};

class CWin32HidBackend final : public IHidBackend {
public:
    CWin32HidBackend() { HidD_GetHidGuid(&m_HidGuid); }

    HidEnumStatus Describe(std::uint32_t index, HidInterfaceInfo& info) override {
        CDeviceInfoSet set(SetupDiGetClassDevsA(&m_HidGuid, nullptr, nullptr,
                                                DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
        if (set.Get() == INVALID_HANDLE_VALUE) {
            EmitSystemDebugText("Can't find any device\n");
            return HidEnumStatus::Failed;
        }
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        if (!SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &m_HidGuid, index, &interfaceData)) {
            EmitSystemDebugText("Request interface data error\n");
            return HidEnumStatus::End;
        }
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set.Get(), &interfaceData, nullptr, 0, &required, nullptr);
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
            EmitSystemDebugText("Request size of symbolic link name error\n");
            return HidEnumStatus::Failed;
        }
        // DWORD-aligned storage for the variable-length structure.
        std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD));
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set.Get(), &interfaceData, detail, required, nullptr,
                                              nullptr)) {
            EmitSystemDebugText("Request symbolic link name error\n");
            return HidEnumStatus::Failed;
        }
        info = HidInterfaceInfo{};
        info.path = detail->DevicePath;
        ReadIdentity(info.path.c_str(), info);
        return HidEnumStatus::Found;
    }

    std::unique_ptr<IHidConnection> Open(const std::string& path, std::string& error) override {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD code = GetLastError();
            error = "cannot open " + path + " for reading and writing: " + win32::ErrorText(code);
            if (code == ERROR_ACCESS_DENIED)
                error += " (access denied: another program may hold the device)";
            return nullptr;
        }
        return std::make_unique<CWin32HidConnection>(h);
    }

private:
    GUID m_HidGuid{};
};

}  // namespace

std::unique_ptr<IHidBackend> CreatePlatformHidBackend() {
    return std::make_unique<CWin32HidBackend>();
}

}  // namespace kq308
