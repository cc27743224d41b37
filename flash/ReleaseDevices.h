#pragma once
// A release names the devices it is for ("0e8f:310d"). A unit of another is
// refused before anything is written to it, by kq308's runs and by the web
// module alike, from this one check.

#include <string>
#include <vector>

#include "device/HidBackend.h"

namespace kq308::flash {

// What the image of a run was published for: a release's version and the ids
// its manifest lists. No ids: an image from a file, for any supported device.
struct ReleaseTarget {
    std::string version;
    std::vector<std::string> devices;
};

// Whether `release` is for a device of these ids.
bool ReleaseIsFor(const ReleaseTarget& release, const HidAttributes& attributes);

// "1d79:0120, 7545:1369": the ids a release is for, as the refusal lists them.
std::string ReleaseDeviceList(const ReleaseTarget& release);

// Empty when the release is for the device; else the refusal, in English,
// naming the device, its ids and those the release is for: "<device>
// (0e8f:310d) is not a device that release 1.2.3 is for (it is for
// 1d79:0120); nothing was written".
std::string ReleaseDeviceRefusal(const std::string& device, const HidAttributes& attributes,
                                 const ReleaseTarget& release);

}  // namespace kq308::flash
