// libFuzzer target for the KQ308_VIRTUAL_DEVICE list. Invariants: a refused
// list has a reason and leaves the caller's devices as they were; an accepted
// one holds only known kinds with their table ids and in-range options, and
// written back in canonical form it parses to the very same devices; the
// backend made from it presents at time zero exactly those present then. The
// backend runs on virtual time: on the steady clock a window of a millisecond
// may close before the look, and the property would hold only on an idle host.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/virtual/VirtualHidBackend.h"

namespace {

using kq308::VirtualDeviceConfig;

// Ends the process, so the fuzzer keeps the input that broke the property.
void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

// Both lengths are always written, other options only when they differ from their unset value. The
// round trip therefore also checks that the parser fills in the same defaults for what is left
// out.
std::string Canonical(const std::vector<VirtualDeviceConfig>& devices) {
    std::string text;
    for (const VirtualDeviceConfig& d : devices) {
        if (!text.empty()) text += ",";
        text += d.kind + ":len=" + std::to_string(d.outputReportLength) + ":in=" + std::to_string(d.inputReportLength);
        if (d.failOpen) text += ":fail-open";
        // The plain flag and the timed form are separate fields, so each is written on its own.
        if (d.denied) text += ":denied";
        if (d.deniedMs) text += ":denied=" + std::to_string(d.deniedMs);
        if (d.failWrite >= 0) text += ":fail-write=" + std::to_string(d.failWrite);
        if (d.unplug >= 0) text += ":unplug=" + std::to_string(d.unplug);
        // A first window that opens at 0 needs no appear, but every later one does, as that is
        // what starts it. Windows {0, 500} and {800, -1} become ":leave=500:appear=800"; a leaveMs
        // of -1 means the window stays open and writes nothing.
        for (std::size_t w = 0; w < d.presence.size(); ++w) {
            if (w > 0 || d.presence[w].appearMs != 0) text += ":appear=" + std::to_string(d.presence[w].appearMs);
            if (d.presence[w].leaveMs >= 0) text += ":leave=" + std::to_string(d.presence[w].leaveMs);
        }
        if (!d.serial.empty()) text += ":serial=" + d.serial;
        if (!d.location.empty()) text += ":location=" + d.location;
        if (d.longPath) text += ":long-path";
        if (d.busy) text += ":busy";
    }
    return text;
}

// Windows are compared in order, so the same windows in another order count as different.
bool SamePresence(const std::vector<kq308::VirtualPresence>& a, const std::vector<kq308::VirtualPresence>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].appearMs != b[i].appearMs || a[i].leaveMs != b[i].leaveMs) return false;
    return true;
}

// Compares the ids as well, which Canonical does not write: the second parse has to derive them
// from the kind again. A field added to the config needs a place both here and in Canonical, or
// the round trip says nothing about it.
bool Same(const VirtualDeviceConfig& a, const VirtualDeviceConfig& b) {
    return a.kind == b.kind && a.vendorId == b.vendorId && a.productId == b.productId &&
           a.outputReportLength == b.outputReportLength && a.inputReportLength == b.inputReportLength &&
           a.failOpen == b.failOpen && a.denied == b.denied && a.deniedMs == b.deniedMs && a.failWrite == b.failWrite &&
           a.unplug == b.unplug && SamePresence(a.presence, b.presence) && a.serial == b.serial &&
           a.location == b.location && a.longPath == b.longPath && a.busy == b.busy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string list(reinterpret_cast<const char*>(data), size);
    // A marker entry with a kind no list can yield, so that any change made by a refused parse
    // shows.
    std::vector<VirtualDeviceConfig> devices(1);
    devices[0].kind = "kept";
    std::string error;
    if (!kq308::ParseVirtualDeviceList(list, devices, error)) {
        Check(!error.empty(), "a refusal has a reason");
        Check(devices.size() == 1 && devices[0].kind == "kept", "a refused list changes nothing");
        return 0;
    }
    Check(error.empty(), "an accepted list has no error");
    // Vendor id in the upper 16 bits, product id in the lower: 0x0E8F310D is 0E8F:310D.
    const std::pair<const char*, std::uint32_t> kinds[] = {{"primary", 0x0E8F310D},
                                                           {"legacy", 0x1D790120},
                                                           {"legacy2", 0x1D791338},
                                                           {"legacy3", 0x75451369},
                                                           {"other", 0x046DC31C}};
    for (const VirtualDeviceConfig& d : devices) {
        bool known = false;
        // Kind and ids must match in the same row; a known kind with the ids of another is not
        // enough.
        for (auto [kind, ids] : kinds)
            known = known || (d.kind == kind && (std::uint32_t{d.vendorId} << 16 | d.productId) == ids);
        Check(known, "only known kinds, with their ids");
        Check(d.outputReportLength <= 1024 && d.inputReportLength <= 1024, "report lengths in range");
        // -1 means the option was not given; 0 is a real value, which is why Canonical tests for
        // >= 0.
        Check(d.failWrite >= -1 && d.unplug >= -1, "options in range");
        Check(!d.presence.empty(), "a device has a presence window");
        // Starts below zero so that the first window may open at 0.
        long last = -1;
        for (const kq308::VirtualPresence& w : d.presence) {
            // Strictly later than the previous leave, so windows neither overlap nor touch. For
            // {0, 500} and {800, -1} the tests are 0 > -1, 500 > 0 and 800 > 500.
            Check(w.appearMs > last && w.appearMs <= 86400000, "windows in increasing time");
            Check(w.leaveMs == -1 || (w.leaveMs > w.appearMs && w.leaveMs <= 86400000), "a window ends after it opens");
            last = w.leaveMs;
            // An open window sets last back to -1, after which the order test above would let
            // nearly any window pass. This check closes that gap by comparing addresses to find
            // the final element.
            if (w.leaveMs == -1) Check(&w == &d.presence.back(), "only the last window stays open");
        }
    }
    std::vector<VirtualDeviceConfig> again;
    Check(kq308::ParseVirtualDeviceList(Canonical(devices), again, error), "the canonical form parses");
    // Has to come before the loop, which indexes both lists by the size of the first.
    Check(again.size() == devices.size(), "the canonical form keeps every device");
    for (std::size_t i = 0; i < devices.size(); ++i)
        Check(Same(devices[i], again[i]), "the canonical form is the same");

    // Declared before the backend, which is given its address, so it is destroyed after it.
    kq308::VirtualTime time;
    kq308::VirtualHidBackend backend(devices, &time);
    std::size_t present = 0;
    // Later windows open after the first, hence after time zero, so the first alone decides
    // whether a device is present now.
    for (const VirtualDeviceConfig& d : devices)
        present += d.presence.front().appearMs == 0 && d.presence.front().leaveMs != 0;
    kq308::HidInterfaceInfo info;
    // Serves as the next index to ask for and as the count of devices found; the first answer
    // other than Found ends the loop, so a gap in the indexes would show as a count too low.
    std::size_t listed = 0;
    while (backend.Describe(static_cast<std::uint32_t>(listed), info) == kq308::HidEnumStatus::Found) ++listed;
    Check(listed == present, "the backend presents those present at time zero");
    return 0;
}
