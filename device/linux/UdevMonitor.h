#pragma once
// Arrival and departure of hidraw nodes, told by udev (libudev), so a caller
// that waits for devices sleeps until one comes or goes instead of polling.
//
// When udevd runs, its events are taken: udev sends them after its rules have
// run, so the node's permissions (the uaccess rule) are in place when the
// caller looks. Without udevd (a bare initramfs, some containers) the kernel's
// own events are taken.
//
// libudev has no static archive on Debian, so this lives in its own library
// (kq308_udev), apart from the statically linked core.

#include <memory>
#include <string>

#include "device/HidBackend.h"

namespace kq308 {

// A monitor on udev's hidraw events, or null with the reason (no netlink
// socket allowed, say), for which a caller takes IHidBackend's steady pace.
// eventSource: "udev", "kernel", or empty to choose as above.
std::unique_ptr<IHidChangeMonitor> CreateUdevMonitor(std::string& error, const std::string& eventSource = {});

}  // namespace kq308
