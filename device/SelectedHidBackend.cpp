// The interfaces a selector matches, in the system's order.
#include "device/SelectedHidBackend.h"

#include <utility>

namespace kq308 {

// Shows another backend through a filter: Describe renumbers the interfaces that match the
// selector exactly, while opening and watching pass straight through.
bool DeviceSelector::Matches(const HidInterfaceInfo& info) const {
    switch (by) {
    case By::Path:
        return info.path == value;
    case By::Serial:
        return info.serial == value;
    case By::Location:
        return info.location == value;
    }
    return false;
}

std::string DeviceSelector::Describe() const {
    switch (by) {
    case By::Path:
        return "--device " + value;
    case By::Serial:
        return "--serial " + value;
    case By::Location:
        return "--location " + value;
    }
    return value;
}

SelectedHidBackend::SelectedHidBackend(IHidBackend& backend, DeviceSelector selector)
    : m_backend(backend), m_selector(std::move(selector)) {}

HidEnumStatus SelectedHidBackend::Describe(std::uint32_t index, HidInterfaceInfo& info) {
    // Each call counts from inner index 0 again, so no position is kept between calls. If inner 1
    // and 4 match, index 1 walks to inner 4. Passed-over interfaces also overwrite info, so it
    // holds a match only on Found.
    std::uint32_t matched = 0;
    for (std::uint32_t inner = 0;; ++inner) {
        const HidEnumStatus status = m_backend.Describe(inner, info);
        if (status != HidEnumStatus::Found) return status;
        if (!m_selector.Matches(info)) continue;
        if (matched == index) return HidEnumStatus::Found;
        ++matched;
    }
}

std::unique_ptr<IHidConnection> SelectedHidBackend::Open(const std::string& path, std::string& error) {
    // The selector is not checked here; paths are expected to come from Describe.
    return m_backend.Open(path, error);
}

std::unique_ptr<IHidChangeMonitor> SelectedHidBackend::WatchChanges() {
    // Interfaces the selector hides wake the waiter too, so a change does not mean that a match
    // came or went.
    return m_backend.WatchChanges();
}

}  // namespace kq308
