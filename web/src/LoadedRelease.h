#pragma once
// The release whose image is loaded for Download (ReleaseBindings.cpp sets it,
// every other load clears it): the device is checked against its devices
// before anything is written, as kq308 checks each unit.

#include "flash/ReleaseDevices.h"

namespace kq308::web {

void SetLoadedRelease(const flash::ReleaseTarget& release);

}  // namespace kq308::web
