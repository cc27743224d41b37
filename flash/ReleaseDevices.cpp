// The check of a unit against the devices of its release.
#include "flash/ReleaseDevices.h"

#include <algorithm>

#include "device/SupportedDevices.h"

namespace kq308::flash {

bool ReleaseIsFor(const ReleaseTarget& release, const HidAttributes& attributes) {
    // The manifest's ids are lower-case hex, as DeviceIds writes them.
    return release.devices.empty() ||
           std::find(release.devices.begin(), release.devices.end(), DeviceIds(attributes)) != release.devices.end();
}

std::string ReleaseDeviceList(const ReleaseTarget& release) {
    std::string list;
    for (const std::string& ids : release.devices) list += (list.empty() ? "" : ", ") + ids;
    return list;
}

std::string ReleaseDeviceRefusal(const std::string& device, const HidAttributes& attributes,
                                 const ReleaseTarget& release) {
    if (ReleaseIsFor(release, attributes)) return {};
    return device + " (" + DeviceIds(attributes) + ") is not a device that release " + release.version +
           " is for (it is for " + ReleaseDeviceList(release) + "); nothing was written";
}

}  // namespace kq308::flash
