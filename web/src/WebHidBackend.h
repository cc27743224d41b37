#pragma once
// The HID layer over the browser's WebHID. The page hands the module the
// devices the user granted (Module.hidDevices, in the order they were chosen);
// they are the "present interfaces" that CHidDevice walks.

#include <memory>
#include <string>

#include "device/HidBackend.h"

namespace kq308 {

class WebHidBackend final : public IHidBackend {
public:
    HidEnumStatus Describe(std::uint32_t index, HidInterfaceInfo& info) override;
    std::unique_ptr<IHidConnection> Open(const std::string& path, std::string& error) override;
};

// The product name the browser gives for a device path of this backend
// (there is no serial number or port to tell devices apart); empty when unknown.
std::string WebHidProductName(const std::string& path);

}  // namespace kq308
