#pragma once
#include <memory>

#include "device/HidBackend.h"

namespace kq308 {
// The HID layer of the platform this program was built for (hidraw or SetupAPI).
std::unique_ptr<IHidBackend> CreatePlatformHidBackend();
}  // namespace kq308
