#pragma once
// The one choice of backend for every program: virtual devices when asked
// for, else the platform's.

#include <memory>
#include <string>

#include "device/HidBackend.h"
#include "device/virtual/VirtualHidBackend.h"

namespace kq308 {

struct HidBackendChoice {
    // Set when the devices are virtual, for their verdicts.
    std::unique_ptr<CVirtualHidBackend> virtualBackend;
    IHidBackend* backend = nullptr;
};

// Virtual devices when KQ308_VIRTUAL_DEVICE is set (an empty value meaning
// none) or, when it is unset and `simulate` asks for them, one virtual primary
// device; else the platform's. A bad device list is an error: it never falls
// back to hardware.
bool ChooseHidBackend(bool simulate, HidBackendChoice& choice, std::string& error);

}  // namespace kq308
