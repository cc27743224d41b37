#pragma once
// One device chosen among several: a backend that shows only the interfaces
// a selector matches, so that detection, its order and its refusals stay the
// ones every download uses.

#include <string>

#include "device/HidBackend.h"

namespace kq308 {

struct DeviceSelector {
    enum class By { Path, Serial, Location };
    By by = By::Path;
    std::string value;

    bool Matches(const HidInterfaceInfo& info) const;
    // "--device PATH", "--serial SERIAL" or "--location LOC", as the user gave it.
    std::string Describe() const;
};

class SelectedHidBackend final : public IHidBackend {
public:
    // backend must outlive this one.
    SelectedHidBackend(IHidBackend& backend, DeviceSelector selector);

    HidEnumStatus Describe(std::uint32_t index, HidInterfaceInfo& info) override;
    std::unique_ptr<IHidConnection> Open(const std::string& path, std::string& error) override;
    std::unique_ptr<IHidChangeMonitor> WatchChanges() override;

private:
    IHidBackend& m_backend;
    DeviceSelector m_selector;
};

}  // namespace kq308
