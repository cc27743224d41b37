#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "device/BackendChoice.h"
#include "device/HidBackend.h"
#include "device/PlatformHidBackend.h"
#include "device/virtual/VirtualHidBackend.h"

namespace kq308 {

namespace {
std::atomic<IHidBackend*> g_override{nullptr};

IHidBackend& PlatformBackend() {
    static std::unique_ptr<IHidBackend> backend = CreatePlatformHidBackend();
    return *backend;
}
}  // namespace

bool ChooseHidBackend(bool simulate, HidBackendChoice& choice, std::string& error) {
    if (!VirtualHidBackendFromEnvironment(choice.virtualBackend, error)) {
        if (!simulate) {
            choice.backend = &PlatformBackend();
            return true;
        }
        choice.virtualBackend = CreateVirtualHidBackend("primary", error);
    }
    if (!choice.virtualBackend) {
        error = "KQ308_VIRTUAL_DEVICE: " + error;
        return false;
    }
    choice.backend = choice.virtualBackend.get();
    return true;
}

void SetDefaultHidBackend(IHidBackend* backend) {
    g_override.store(backend);
}

IHidBackend& DefaultHidBackend() {
    if (IHidBackend* backend = g_override.load()) return *backend;
    static HidBackendChoice choice = [] {
        HidBackendChoice made;
        if (std::string error; !ChooseHidBackend(false, made, error)) {
            // A mistyped simulation must never fall through to real hardware.
            std::fprintf(stderr, "%s; no device is used\n", error.c_str());
            made.virtualBackend = CreateVirtualHidBackend("", error);
            made.backend = made.virtualBackend.get();
        }
        return made;
    }();
    return *choice.backend;
}

}  // namespace kq308
