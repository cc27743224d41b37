#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "device/HidBackend.h"
#include "device/PlatformHidBackend.h"
#include "device/virtual/VirtualHidBackend.h"

namespace kq308 {

namespace {
std::atomic<IHidBackend*> g_override{nullptr};
}

void SetDefaultHidBackend(IHidBackend* backend) {
    g_override.store(backend);
}

IHidBackend& DefaultHidBackend() {
    if (IHidBackend* backend = g_override.load()) return *backend;
    static std::unique_ptr<IHidBackend> backend = []() -> std::unique_ptr<IHidBackend> {
        std::unique_ptr<CVirtualHidBackend> virtualBackend;
        std::string error;
        if (!VirtualHidBackendFromEnvironment(virtualBackend, error)) return CreatePlatformHidBackend();
        if (virtualBackend) return virtualBackend;
        // A mistyped simulation must never fall through to real hardware.
        std::fprintf(stderr, "KQ308_VIRTUAL_DEVICE: %s; no device is used\n", error.c_str());
        return CreateVirtualHidBackend("", error);
    }();
    return *backend;
}

}  // namespace kq308
