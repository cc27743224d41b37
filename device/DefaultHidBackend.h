#pragma once
// The one choice of HID backend for a program: virtual devices when asked for
// (--simulate, or KQ308_VIRTUAL_DEVICE, whose empty value means no device at
// all), else the platform's. DefaultHidBackend() (HidBackend.h) is this
// choice made once for the process.

#include <memory>
#include <string>

#include "device/HidBackend.h"
#include "device/virtual/VirtualHidBackend.h"

namespace kq308 {

struct HidBackendChoice {
    // Set when the devices are virtual, for their verdicts.
    std::unique_ptr<VirtualHidBackend> virtualBackend;
    IHidBackend* backend = nullptr;
};

// simulate: one virtual primary device unless KQ308_VIRTUAL_DEVICE says
// otherwise. An invalid device list is false with the reason: a simulation
// never falls back to the hardware.
bool ChooseHidBackend(bool simulate, HidBackendChoice& choice, std::string& error);

}  // namespace kq308
