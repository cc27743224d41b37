#pragma once
// For tests of code that constructs CDownloader by default (the dialog, the
// download job): puts virtual devices and a sleeper in place as the process's
// defaults for its lifetime, then restores the real ones.
//
//   kq308::ScopedVirtualDevices devices("primary:fail-write=100");
//   ... run the download job ...
//   EXPECT_TRUE(devices.Model(0).Passed());
//
// Virtual time (the default) makes a transfer instant while the model still
// checks every pause; RealTime::Yes paces it with the system sleeper (21 s).

#include <memory>
#include <stdexcept>
#include <string>

#include "device/HidBackend.h"
#include "device/Sleeper.h"
#include "device/virtual/VirtualHidBackend.h"

namespace kq308 {

class ScopedVirtualDevices {
public:
    enum class RealTime { No, Yes };

    explicit ScopedVirtualDevices(const std::string& deviceList, RealTime realTime = RealTime::No) {
        std::string error;
        m_pBackend = CreateVirtualHidBackend(deviceList, error, realTime == RealTime::Yes ? nullptr : &m_Time);
        if (!m_pBackend) throw std::invalid_argument("virtual device list \"" + deviceList + "\": " + error);
        SetDefaultHidBackend(m_pBackend.get());
        SetDefaultSleeper(realTime == RealTime::Yes ? &SystemSleeper() : &m_Time);
    }
    ~ScopedVirtualDevices() {
        SetDefaultHidBackend(nullptr);
        SetDefaultSleeper(nullptr);
    }
    ScopedVirtualDevices(const ScopedVirtualDevices&) = delete;
    ScopedVirtualDevices& operator=(const ScopedVirtualDevices&) = delete;

    // Paces transfers with sleeper instead (one that pauses through Time(),
    // say, and lets a test hold the transfer), until the devices go.
    void PaceWith(ISleeper& sleeper) { SetDefaultSleeper(&sleeper); }

    VirtualHidBackend& Backend() { return *m_pBackend; }
    VirtualTime& Time() { return m_Time; }
    // What device i (in list order) received at its latest opening.
    ProtocolModel Model(std::size_t device = 0) const { return m_pBackend->Model(device); }

private:
    VirtualTime m_Time;
    std::unique_ptr<VirtualHidBackend> m_pBackend;
};

}  // namespace kq308
