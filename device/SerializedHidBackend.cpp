// Enumeration by one thread at a time.
#include "device/SerializedHidBackend.h"

namespace kq308 {

// Takes one mutex around every call to the wrapped backend, for the length of that call.
// Connections and monitors it returns are used outside the lock.
HidEnumStatus SerializedHidBackend::Describe(std::uint32_t index, HidInterfaceInfo& info) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_backend.Describe(index, info);
}

std::unique_ptr<IHidConnection> SerializedHidBackend::Open(const std::string& path, std::string& error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_backend.Open(path, error);
}

std::unique_ptr<IHidChangeMonitor> SerializedHidBackend::WatchChanges() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the creation is locked; a long wait on the monitor does not hold up enumeration.
    return m_backend.WatchChanges();
}

}  // namespace kq308
