#pragma once
// Arrival and departure of hidraw nodes, told by the kernel itself through its
// uevent netlink socket. It needs no library, so the statically linked kq308
// has it, also where no udevd runs (a bare initramfs). Where udevd runs, the
// kernel tells of a node before udev's rules have given the user access (the
// uaccess rule): a node that cannot be opened yet is worth another look, which
// the callers' open retry gives it.

#include <cstddef>
#include <memory>
#include <string>

#include "device/HidBackend.h"

namespace kq308 {

// Null with the reason when the socket is refused (a sandbox, say).
std::unique_ptr<IHidChangeMonitor> CreateKernelUeventMonitor(std::string& error);

// True when a kernel uevent message (NUL-separated "ACTION@DEVPATH", then
// KEY=VALUE fields) adds or removes a hidraw node.
bool IsHidrawArrivalOrDeparture(const char* message, std::size_t length);

}  // namespace kq308
