/*
 * Decides which backend the program's device calls reach. Virtual devices come first, then an
 * installed override, then the platform's backend, created on first use. DefaultHidBackend keeps
 * its own choice for the whole process, yet looks for an override on every call.
 */
#include "device/DefaultHidBackend.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "device/PlatformHidBackend.h"

namespace kq308 {

namespace {
std::atomic<IHidBackend*> g_override{nullptr};

IHidBackend& PlatformHidBackend() {
    static const std::unique_ptr<IHidBackend> backend = CreatePlatformHidBackend();
    return *backend;
}
}  // namespace

bool ChooseHidBackend(bool simulate, HidBackendChoice& choice, std::string& error) {
    choice = {};
    // False means the variable asked for nothing; true with a null virtualBackend means a bad
    // list, which drops to the error return below even when simulate is set.
    if (!VirtualHidBackendFromEnvironment(choice.virtualBackend, error)) {
        if (!simulate) {
            IHidBackend* installed = g_override.load();
            choice.backend = installed ? installed : &PlatformHidBackend();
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

// Only the pointer is kept, so the caller must keep the backend alive while it is installed;
// nullptr removes the override.
void SetDefaultHidBackend(IHidBackend* backend) {
    g_override.store(backend);
}

IHidBackend& DefaultHidBackend() {
    if (IHidBackend* backend = g_override.load()) return *backend;
    static const HidBackendChoice process = [] {
        HidBackendChoice choice;
        std::string error;
        if (!ChooseHidBackend(false, choice, error)) {
            // A mistyped simulation must never fall through to real hardware.
            std::fprintf(stderr, "%s; no device is used\n", error.c_str());
            choice.virtualBackend = CreateVirtualHidBackend("", error);
            choice.backend = choice.virtualBackend.get();
        }
        return choice;
    }();
    return *process.backend;
}

}  // namespace kq308
