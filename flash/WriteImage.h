#pragma once
// Writing the image to an opened device, as the dialog, the web flasher and
// every unit of kq308 do it: a legacy device is refused before anything is
// written, a primary one gets the transfer.

#include <string>

#include "device/Transfer.h"

namespace kq308::flash {

// What came of a unit. Running while its thread has not finished; a unit
// stopped before it began its transfer got nothing.
enum class UnitOutcome { Running, Done, Failed, Refused, Stopped };

// request.device is open; primary tells whether it takes the image
// (DetectResult::primary). Anything but Done comes with a reason.
UnitOutcome WriteImage(const TransferRequest& request, bool primary, std::string& error);

}  // namespace kq308::flash
