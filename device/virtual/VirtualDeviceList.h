#pragma once
// The device list of KQ308_VIRTUAL_DEVICE: devices separated by commas, each a kind
// followed by options separated by colons, e.g. "primary:len=65,legacy".
// Kinds: primary (0e8f:310d), legacy (1d79:0120), legacy2 (1d79:1338),
// legacy3 (7545:1369), other (046d:c31c, an unrelated keyboard).
// Options: len=N (output report length with the report-id byte, default 9),
// in=N (input report length, default 9), fail-open, denied (opening is refused
// for lack of permission; denied=MS: only for the first MS milliseconds of each
// stay, as while udev has not yet applied its rule), fail-write=N (the write of report N fails once),
// unplug=N (the device is gone from the write of report N on, until its next
// appear=), serial=S and location=L (its identity; none by default),
// appear=MS and leave=MS (present from MS milliseconds after the backend was
// made, gone again at MS), long-path (a path of 300 characters), busy (held by another program). As
// on hardware, a device has one writer at a time: while a connection to it is
// open, a further Open is refused as in use. Reports are
// counted per opening from 0, the command report: data report i is report i + 1.
// appear= and leave= may repeat, in increasing time, each leave= closing the
// window the appear= before it opened, so one unit can be plugged several
// times: "primary:serial=A:leave=3000:appear=5000:leave=9000". A leave= first
// means present from the start; the last window stays open without a leave=.

#include <cstdint>
#include <string>
#include <vector>

namespace kq308 {

// When a virtual device is plugged in, in milliseconds after the backend was made.
struct VirtualPresence {
    long appearMs = 0;
    long leaveMs = -1;  // -1: stays
};

struct VirtualDeviceConfig {
    std::string kind;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t outputReportLength = 9;
    std::uint16_t inputReportLength = 9;
    bool failOpen = false;
    bool denied = false;
    long deniedMs = 0;    // with denied=MS: refused only this long after each appearance
    long failWrite = -1;  // report index, -1 for none
    long unplug = -1;
    std::vector<VirtualPresence> presence{VirtualPresence{}};  // in time order, never empty
    std::string serial;
    std::string location;
    bool longPath = false;
    bool busy = false;
};

// Parses a device list; false with a reason on any error (nothing is half-taken).
// The empty list is valid and has no devices.
bool ParseVirtualDeviceList(const std::string& deviceList, std::vector<VirtualDeviceConfig>& devices,
                            std::string& error);

}  // namespace kq308
