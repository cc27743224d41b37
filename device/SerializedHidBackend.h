#pragma once
// A backend shared by threads: enumeration calls take turns. Backends keep
// their last enumeration between Describe calls (hidraw rescans at index 0),
// so walks on several threads at once would read a list being rebuilt.

#include <mutex>

#include "device/HidBackend.h"

namespace kq308 {

class SerializedHidBackend final : public IHidBackend {
public:
    // backend must outlive this one.
    explicit SerializedHidBackend(IHidBackend& backend) : m_backend(backend) {}

    HidEnumStatus Describe(std::uint32_t index, HidInterfaceInfo& info) override;
    std::unique_ptr<IHidConnection> Open(const std::string& path, std::string& error) override;
    std::unique_ptr<IHidChangeMonitor> WatchChanges() override;

private:
    IHidBackend& m_backend;
    std::mutex m_mutex;
};

}  // namespace kq308
