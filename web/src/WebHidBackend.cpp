#include "web/src/WebHidBackend.h"

#include <emscripten.h>

#include <array>
#include <cstdlib>

namespace kq308 {
namespace {

// fields: vendor id, product id, output report length, input report length,
// feature report length; name: the product name. 0 when no device has that index.
// The lengths count the report-id byte, as Windows does: the largest report's
// bits in bytes, plus one.
// clang-format off
EM_JS(int, JsDescribe, (int index, int* fields, char* name, int nameSize), {
    const devices = Module.hidDevices || [];
    if (index >= devices.length) return 0;
    const device = devices[index];
    const longest = (kind) => {
        let bits = 0;
        const walk = (collections) => {
            for (const c of collections || []) {
                for (const report of c[kind] || []) {
                    let sum = 0;
                    for (const item of report.items || []) sum += item.reportSize * item.reportCount;
                    bits = Math.max(bits, sum);
                }
                walk(c.children);
            }
        };
        walk(device.collections);
        return bits ? Math.ceil(bits / 8) + 1 : 0;
    };
    HEAP32[(fields >> 2) + 0] = device.vendorId;
    HEAP32[(fields >> 2) + 1] = device.productId;
    HEAP32[(fields >> 2) + 2] = longest("outputReports");
    HEAP32[(fields >> 2) + 3] = longest("inputReports");
    HEAP32[(fields >> 2) + 4] = longest("featureReports");
    stringToUTF8(device.productName || "", name, nameSize);
    return 1;
});

// Opens the index-th device; a handle (> 0) for Write and Close, or 0 with the
// reason in error. A close still under way is awaited first.
EM_ASYNC_JS(int, JsOpen, (int index, char* error, int errorSize), {
    const device = (Module.hidDevices || [])[index];
    try {
        if (!device) throw new Error("the device is no longer there");
        if (device.kq308Closing) await device.kq308Closing;
        if (!device.opened) await device.open();
        Module.hidHandles = Module.hidHandles || new Map();
        Module.hidNextHandle = (Module.hidNextHandle || 0) + 1;
        Module.hidHandles.set(Module.hidNextHandle, device);
        return Module.hidNextHandle;
    } catch (e) {
        stringToUTF8("the browser could not open the device: " + (e && e.message || e), error, errorSize);
        return 0;
    }
});

// WebHID takes the report id apart from the report's bytes. The bytes are
// copied before the wait, as the module's memory may move meanwhile.
EM_ASYNC_JS(int, JsWrite, (int handle, const unsigned char* data, int length, char* error, int errorSize), {
    const device = Module.hidHandles && Module.hidHandles.get(handle);
    try {
        if (!device) throw new Error("the device is not open");
        const bytes = HEAPU8.slice(data + 1, data + length);
        await device.sendReport(HEAPU8[data], bytes);
        return 1;
    } catch (e) {
        stringToUTF8((e && e.message) || String(e), error, errorSize);
        return 0;
    }
});

EM_JS(void, JsClose, (int handle), {
    const device = Module.hidHandles && Module.hidHandles.get(handle);
    if (!device) return;
    Module.hidHandles.delete(handle);
    if (device.opened) {
        device.kq308Closing = device.close().catch(() => {}).then(() => { device.kq308Closing = null; });
    }
});
// clang-format on

constexpr char kPathPrefix[] = "webhid:";

class WebHidConnection final : public IHidConnection {
public:
    explicit WebHidConnection(int handle) : m_handle(handle) {}
    ~WebHidConnection() override { JsClose(m_handle); }
    WebHidConnection(const WebHidConnection&) = delete;
    WebHidConnection& operator=(const WebHidConnection&) = delete;

    bool Write(const std::uint8_t* data, std::size_t length, std::string& error) override {
        std::array<char, 512> text{};
        if (length == 0 || JsWrite(m_handle, data, static_cast<int>(length), text.data(), text.size())) return true;
        error = text.data();
        return false;
    }
    long Read(std::uint8_t* /*buffer*/, std::size_t /*length*/, std::string& error) override {
        // Nothing is ever read back from the device.
        error = "reading is not supported in the browser";
        return -1;
    }
    bool SetOutputReport(const std::uint8_t* /*data*/, std::size_t /*length*/) override { return false; }

private:
    int m_handle;
};

}  // namespace

HidEnumStatus WebHidBackend::Describe(std::uint32_t index, HidInterfaceInfo& info) {
    std::array<int, 5> fields{};
    std::array<char, 256> name{};
    if (!JsDescribe(static_cast<int>(index), fields.data(), name.data(), name.size())) return HidEnumStatus::End;
    info.path = kPathPrefix + std::to_string(index);
    info.attributes.size = sizeof(HidAttributes);
    info.attributes.vendorId = static_cast<std::uint16_t>(fields[0]);
    info.attributes.productId = static_cast<std::uint16_t>(fields[1]);
    info.caps.outputReportLength = static_cast<std::uint16_t>(fields[2]);
    info.caps.inputReportLength = static_cast<std::uint16_t>(fields[3]);
    info.caps.featureReportLength = static_cast<std::uint16_t>(fields[4]);
    return HidEnumStatus::Found;
}

std::unique_ptr<IHidConnection> WebHidBackend::Open(const std::string& path, std::string& error) {
    if (path.rfind(kPathPrefix, 0) != 0) {
        error = "not a WebHID device: " + path;
        return nullptr;
    }
    const int index = std::atoi(path.c_str() + sizeof kPathPrefix - 1);
    std::array<char, 512> text{};
    const int handle = JsOpen(index, text.data(), text.size());
    if (!handle) {
        error = text.data();
        return nullptr;
    }
    return std::make_unique<WebHidConnection>(handle);
}

std::string WebHidProductName(const std::string& path) {
    if (path.rfind(kPathPrefix, 0) != 0) return {};
    std::array<int, 5> fields{};
    std::array<char, 256> name{};
    if (!JsDescribe(std::atoi(path.c_str() + sizeof kPathPrefix - 1), fields.data(), name.data(), name.size()))
        return {};
    return name.data();
}

namespace {
IHidBackend* g_override = nullptr;
}

// In the browser the process's backend is WebHID; there are no virtual devices.
IHidBackend& DefaultHidBackend() {
    static WebHidBackend backend;
    return g_override ? *g_override : backend;
}

void SetDefaultHidBackend(IHidBackend* backend) {
    g_override = backend;
}

}  // namespace kq308
