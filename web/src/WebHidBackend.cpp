#include "web/src/WebHidBackend.h"

#include <emscripten.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "device/HidBackend.h"
#include "device/PlatformHidBackend.h"

namespace kq308 {
namespace {

// fields: vendor id, product id, output report length, input report length,
// feature report length, top-level collections, output reports; ids: the
// output reports' ids (up to idsSize of them); name: the product name.
// 0 when no device has that index. The lengths count the report-id byte, as
// Windows does: the largest report's bits in bytes, plus one.
// clang-format off
EM_JS(int, JsDescribe, (int index, int* fields, int* ids, int idsSize, char* name, int nameSize), {
    const devices = Module.hidDevices || [];
    if (index >= devices.length) return 0;
    const device = devices[index];
    const outputIds = [];
    const longest = (kind) => {
        let bits = 0;
        const walk = (collections) => {
            for (const c of collections || []) {
                for (const report of c[kind] || []) {
                    let sum = 0;
                    for (const item of report.items || []) sum += item.reportSize * item.reportCount;
                    bits = Math.max(bits, sum);
                    if (kind === "outputReports") outputIds.push(report.reportId || 0);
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
    HEAP32[(fields >> 2) + 5] = (device.collections || []).length;
    HEAP32[(fields >> 2) + 6] = outputIds.length;
    for (let i = 0; i < outputIds.length && i < idsSize; ++i) HEAP32[(ids >> 2) + i] = outputIds[i];
    stringToUTF8(device.productName || "", name, nameSize);
    return 1;
});

// Opens the index-th device; a handle (> 0) for Write and Close, or 0 with the
// reason in error. A close still under way is awaited first, but not for ever.
EM_ASYNC_JS(int, JsOpen, (int index, char* error, int errorSize), {
    const device = (Module.hidDevices || [])[index];
    try {
        if (!device) throw new Error("the device is no longer there");
        if (device.kq308Closing) {
            await Promise.race([device.kq308Closing, new Promise((resolve) => setTimeout(resolve, 2000))]);
        }
        if (!device.opened) await device.open();
        Module.hidHandles = Module.hidHandles || new Map();
        Module.hidNextHandle = (Module.hidNextHandle || 0) + 1;
        Module.hidHandles.set(Module.hidNextHandle, device);
        return Module.hidNextHandle;
    } catch (e) {
        Module.kq308OpenError = e && e.name || "Error";
        stringToUTF8("the browser could not open the device: " + (e && e.message || e), error, errorSize);
        return 0;
    }
});

// WebHID takes the report id apart from the report's bytes. The bytes are
// copied before the wait, as the module's memory may move meanwhile. A report
// the device does not take within the deadline (Module.kq308ReportDeadline,
// 5 s: a real one takes a millisecond) fails the write; Module.kq308Sent
// counts the reports the device took, for the page's progress bar.
EM_ASYNC_JS(int, JsWrite, (int handle, const unsigned char* data, int length, char* error, int errorSize), {
    const device = Module.hidHandles && Module.hidHandles.get(handle);
    let timer;
    try {
        if (!device) throw new Error("the device is not open");
        const bytes = HEAPU8.slice(data + 1, data + length);
        const deadline = Module.kq308ReportDeadline || 5000;
        const late = new Promise((resolve, reject) => {
            timer = setTimeout(() => reject(new Error("the device did not take the report within " +
                                                      deadline / 1000 + " seconds")), deadline);
        });
        await Promise.race([device.sendReport(HEAPU8[data], bytes), late]);
        Module.kq308Sent = (Module.kq308Sent || 0) + 1;
        return 1;
    } catch (e) {
        stringToUTF8((e && e.message) || String(e), error, errorSize);
        return 0;
    } finally {
        clearTimeout(timer);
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
constexpr int kMaxReportIds = 16;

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

class WebHidBackend final : public IHidBackend {
public:
    HidEnumStatus Describe(std::uint32_t index, HidInterfaceInfo& info) override {
        std::array<int, 7> fields{};
        std::array<int, kMaxReportIds> ids{};
        std::array<char, 256> name{};
        if (!JsDescribe(static_cast<int>(index), fields.data(), ids.data(), ids.size(), name.data(), name.size()))
            return HidEnumStatus::End;
        info.path = kPathPrefix + std::to_string(index);
        info.attributes.size = sizeof(HidAttributes);
        info.attributes.vendorId = static_cast<std::uint16_t>(fields[0]);
        info.attributes.productId = static_cast<std::uint16_t>(fields[1]);
        info.caps.outputReportLength = static_cast<std::uint16_t>(fields[2]);
        info.caps.inputReportLength = static_cast<std::uint16_t>(fields[3]);
        info.caps.featureReportLength = static_cast<std::uint16_t>(fields[4]);
        return HidEnumStatus::Found;
    }

    std::unique_ptr<IHidConnection> Open(const std::string& path, std::string& error) override {
        const int index = WebHidIndex(path);
        if (index < 0) {
            error = "not a WebHID device: " + path;
            return nullptr;
        }
        std::array<char, 512> text{};
        const int handle = JsOpen(index, text.data(), text.size());
        if (!handle) {
            error = text.data();
            return nullptr;
        }
        return std::make_unique<WebHidConnection>(handle);
    }
};

}  // namespace

int WebHidIndex(const std::string& path) {
    if (path.rfind(kPathPrefix, 0) != 0 || path.size() == sizeof kPathPrefix - 1) return -1;
    return std::atoi(path.c_str() + sizeof kPathPrefix - 1);
}

bool DescribeWebHidLayout(int index, WebHidLayout& layout) {
    std::array<int, 7> fields{};
    std::array<int, kMaxReportIds> ids{};
    std::array<char, 256> name{};
    if (index < 0 || !JsDescribe(index, fields.data(), ids.data(), ids.size(), name.data(), name.size())) return false;
    layout.productName = name.data();
    layout.collections = fields[5];
    layout.outputReportIds.assign(ids.begin(), ids.begin() + std::min(fields[6], kMaxReportIds));
    return true;
}

// In the browser the platform's HID layer is WebHID.
std::unique_ptr<IHidBackend> CreatePlatformHidBackend() {
    return std::make_unique<WebHidBackend>();
}

}  // namespace kq308
