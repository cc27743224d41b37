#pragma once
// The HID layer over the browser's WebHID: the platform backend of the web
// build (CreatePlatformHidBackend). The page hands the module the devices it
// may use (Module.hidDevices); they are the "present interfaces" that
// CHidDevice walks, with paths "webhid:<index>".

#include <string>
#include <vector>

namespace kq308 {

// What the browser tells of a device beyond HidCaps, for the checks made
// before anything is written.
struct WebHidLayout {
    std::string productName;
    int collections = 0;               // top-level collections
    std::vector<int> outputReportIds;  // of every output report, in order
};

// The index in Module.hidDevices of a path of this backend, or -1.
int WebHidIndex(const std::string& path);
// false when no device has that index.
bool DescribeWebHidLayout(int index, WebHidLayout& layout);

}  // namespace kq308
