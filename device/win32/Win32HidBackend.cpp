// The HID layer on SetupAPI and hid.dll, narrow forms throughout. Every
// Describe builds and destroys its own device information set, as the walk
// asks one index at a time. Ids, report lengths and the serial number are read
// through a handle opened with no access rights, so no HID device that does
// not match (a keyboard, a security key) is ever opened for reading and
// writing; the location comes from the device tree (configuration manager).
#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/HidBackend.h"
#include "device/PlatformHidBackend.h"
#include "device/win32/DeviceLock.h"
#include "device/win32/Win32DebugOutput.h"
#include "platform/win32/ErrorText.h"
#include "platform/win32/UniqueHandle.h"

namespace kq308 {
namespace {

using win32::EmitSystemDebugText;

class DeviceInfoSet {
public:
    explicit DeviceInfoSet(HDEVINFO set) : m_set(set) {}
    ~DeviceInfoSet() {
        if (m_set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(m_set);
    }
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
    HDEVINFO Get() const { return m_set; }

private:
    HDEVINFO m_set;
};

class PreparsedData {
public:
    explicit PreparsedData(HANDLE device) {
        if (!HidD_GetPreparsedData(device, &m_data)) m_data = nullptr;
    }
    ~PreparsedData() {
        if (m_data) HidD_FreePreparsedData(m_data);
    }
    PreparsedData(const PreparsedData&) = delete;
    PreparsedData& operator=(const PreparsedData&) = delete;
    PHIDP_PREPARSED_DATA Get() const { return m_data; }

private:
    PHIDP_PREPARSED_DATA m_data = nullptr;
};

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

// A string property of a device node; for a list (REG_MULTI_SZ), its first entry.
std::string NodeProperty(DEVINST node, ULONG property) {
    char buffer[1024] = {};
    ULONG type = 0;
    ULONG length = sizeof buffer - 2;  // two nulls stay at the end, whatever comes back
    if (CM_Get_DevNode_Registry_PropertyA(node, property, &type, buffer, &length, 0) != CR_SUCCESS) return {};
    if (type != REG_SZ && type != REG_MULTI_SZ) return {};
    return buffer;
}

// The location of the device the HID interface belongs to, as Device Manager
// shows it for that device (its parent; for an interface of a composite USB
// device, the device above the interface): the first "Location paths" entry,
// which names the port chain and stays the same across plugs and reboots,
// else the "Location" text ("Port_#0003.Hub_#0001").
std::string ReadLocation(DEVINST hidNode) {
    DEVINST node = hidNode;
    for (int depth = 0; depth < 4; ++depth) {
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) return {};
        node = parent;
        char id[MAX_DEVICE_ID_LEN] = {};
        if (CM_Get_Device_IDA(node, id, sizeof id - 1, 0) != CR_SUCCESS) return {};
        std::string upper = id;
        for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (upper.rfind("USB\\", 0) == 0 && upper.find("&MI_") != std::string::npos) continue;
        std::string location = NodeProperty(node, CM_DRP_LOCATION_PATHS);
        if (location.empty()) location = NodeProperty(node, CM_DRP_LOCATION_INFORMATION);
        return location;
    }
    return {};
}

// Ids, capabilities and the serial number through a handle without read or
// write access: Windows allows that for every HID device, and it touches no report.
void ReadIdentity(const char* path, HidInterfaceInfo& info) {
    win32::UniqueHandle query(CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!query.IsValid()) return;  // ids stay 0:0, which nothing matches
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(query.Get(), &attributes)) return;
    info.attributes.size = attributes.Size;
    info.attributes.vendorId = attributes.VendorID;
    info.attributes.productId = attributes.ProductID;
    info.attributes.versionNumber = attributes.VersionNumber;
    PreparsedData preparsed(query.Get());
    HIDP_CAPS caps{};
    if (preparsed.Get() && HidP_GetCaps(preparsed.Get(), &caps) == HIDP_STATUS_SUCCESS) {
        info.caps.usage = caps.Usage;
        info.caps.usagePage = caps.UsagePage;
        info.caps.inputReportLength = caps.InputReportByteLength;
        info.caps.outputReportLength = caps.OutputReportByteLength;
        info.caps.featureReportLength = caps.FeatureReportByteLength;
    }
    // USB string descriptors hold at most 126 characters; the last one stays null.
    wchar_t serial[128] = {};
    if (HidD_GetSerialNumberString(query.Get(), serial, sizeof serial - sizeof serial[0])) info.serial = Utf8(serial);
}

class Win32HidConnection final : public IHidConnection {
public:
    Win32HidConnection(HANDLE h, win32::UniqueHandle lock) : m_lock(std::move(lock)), m_handle(h) {}

    bool Write(const std::uint8_t* data, std::size_t length, std::string& error) override {
        DWORD written = 0;
        if (!WriteFile(m_handle.Get(), data, static_cast<DWORD>(length), &written, nullptr)) {
            error = "WriteFile: " + win32::ErrorText(GetLastError());
            return false;
        }
        if (written != length) {
            error = "WriteFile took " + std::to_string(written) + " of " + std::to_string(length) + " bytes";
            return false;
        }
        return true;
    }

    long Read(std::uint8_t* buffer, std::size_t length, std::string& error) override {
        DWORD got = 0;
        if (!ReadFile(m_handle.Get(), buffer, static_cast<DWORD>(length), &got, nullptr)) {
            error = "ReadFile: " + win32::ErrorText(GetLastError());
            return -1;
        }
        return static_cast<long>(got);
    }

    bool SetOutputReport(const std::uint8_t* data, std::size_t length) override {
        return HidD_SetOutputReport(m_handle.Get(), const_cast<std::uint8_t*>(data), static_cast<ULONG>(length)) !=
               FALSE;
    }

private:
    // Declared first, released last: the device is closed before others may take it.
    win32::UniqueHandle m_lock;
    win32::UniqueHandle m_handle;
};

class Win32HidBackend final : public IHidBackend {
public:
    Win32HidBackend() { HidD_GetHidGuid(&m_hidGuid); }

    HidEnumStatus Describe(std::uint32_t index, HidInterfaceInfo& info) override {
        DeviceInfoSet set(SetupDiGetClassDevsA(&m_hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
        if (set.Get() == INVALID_HANDLE_VALUE) {
            EmitSystemDebugText("Can't find any device\n");
            return HidEnumStatus::Failed;
        }
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        if (!SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &m_hidGuid, index, &interfaceData)) {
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
        SP_DEVINFO_DATA deviceData{};
        deviceData.cbSize = sizeof deviceData;
        if (!SetupDiGetDeviceInterfaceDetailA(set.Get(), &interfaceData, detail, required, nullptr, &deviceData)) {
            EmitSystemDebugText("Request symbolic link name error\n");
            return HidEnumStatus::Failed;
        }
        info = HidInterfaceInfo{};
        info.path = detail->DevicePath;
        ReadIdentity(info.path.c_str(), info);
        info.location = ReadLocation(deviceData.DevInst);
        return HidEnumStatus::Found;
    }

    std::unique_ptr<IHidConnection> Open(const std::string& path, std::string& error) override {
        win32::UniqueHandle lock(win32::LockDevice(path, error));
        if (!lock.IsValid()) return nullptr;
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD code = GetLastError();
            error = "cannot open " + path + " for reading and writing: " + win32::ErrorText(code);
            if (code == ERROR_ACCESS_DENIED) error += " (access denied: another program may hold the device)";
            return nullptr;
        }
        return std::make_unique<Win32HidConnection>(h, std::move(lock));
    }

private:
    GUID m_hidGuid{};
};

}  // namespace

std::unique_ptr<IHidBackend> CreatePlatformHidBackend() {
    return std::make_unique<Win32HidBackend>();
}

}  // namespace kq308
