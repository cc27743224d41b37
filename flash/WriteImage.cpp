// The refusal of a legacy device and the transfer's outcome in a unit's terms.
#include "flash/WriteImage.h"

#include "device/SupportedDevices.h"

namespace kq308::flash {

UnitOutcome WriteImage(const TransferRequest& request, bool primary, std::string& error) {
    if (!primary) {
        error = LegacyRefusal(request.device.GetDevicePath(), request.device.GetAttributes());
        return UnitOutcome::Refused;
    }
    switch (TransferImage(request, error)) {
    case TransferOutcome::Done:
        return UnitOutcome::Done;
    case TransferOutcome::Stopped:
        return UnitOutcome::Stopped;
    case TransferOutcome::Failed:
        break;
    }
    return UnitOutcome::Failed;
}

}  // namespace kq308::flash
