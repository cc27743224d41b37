// The SetupAPI/hid.dll layer against the system's own HID devices (under Wine:
// whatever its bus drivers expose, usually nothing). Debug texts are seen both
// through the process's sink and through the system debugger channel, caught
// by a vectored exception handler as a debugger would.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/HidBackend.h"
#include "device/HidDevice.h"
#include "device/PlatformHidBackend.h"
#include "device/Sleeper.h"
#include "device/SupportedDevices.h"
#include "device/win32/DeviceLock.h"
#include "flash/Downloader.h"
#include "tests/device/DebugCapture.h"

namespace {

// Texts sent to OutputDebugStringA: it raises DBG_PRINTEXCEPTION_C, which a
// vectored handler sees before the system swallows it.
std::mutex g_systemMutex;
std::vector<std::string> g_systemTexts;

LONG CALLBACK CatchDebugPrint(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
        const auto length = static_cast<std::size_t>(record->ExceptionInformation[0]);
        const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
        std::lock_guard<std::mutex> lock(g_systemMutex);
        // The length counts the terminating null.
        g_systemTexts.emplace_back(text, length > 0 ? length - 1 : 0);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// The sink's texts, and those that reach the system debugger channel.
class SystemDebugCapture {
public:
    SystemDebugCapture() {
        {
            std::lock_guard<std::mutex> lock(g_systemMutex);
            g_systemTexts.clear();
        }
        m_hHandler = AddVectoredExceptionHandler(1, CatchDebugPrint);
    }
    ~SystemDebugCapture() { RemoveVectoredExceptionHandler(m_hHandler); }
    SystemDebugCapture(const SystemDebugCapture&) = delete;
    SystemDebugCapture& operator=(const SystemDebugCapture&) = delete;
    std::vector<std::string> SinkTexts() const { return m_Sink.Texts(); }
    static std::vector<std::string> SystemTexts() {
        std::lock_guard<std::mutex> lock(g_systemMutex);
        return g_systemTexts;
    }

private:
    DebugCapture m_Sink;
    PVOID m_hHandler = nullptr;
};

// Passes everything to the system's backend and counts read/write openings.
class CountingBackend final : public kq308::IHidBackend {
public:
    explicit CountingBackend(kq308::IHidBackend& inner) : m_Inner(inner) {}
    kq308::HidEnumStatus Describe(std::uint32_t index, kq308::HidInterfaceInfo& info) override {
        return m_Inner.Describe(index, info);
    }
    std::unique_ptr<kq308::IHidConnection> Open(const std::string& path, std::string& error) override {
        ++m_nOpens;
        return m_Inner.Open(path, error);
    }
    int Opens() const { return m_nOpens; }

private:
    kq308::IHidBackend& m_Inner;
    std::atomic<int> m_nOpens{0};
};

class NoSleep final : public kq308::ISleeper {
public:
    void Pause(unsigned) override {}
};

bool IsSupported(const kq308::HidAttributes& attributes) {
    for (const auto& device : kq308::SupportedDevices())
        if (device.vendorId == attributes.vendorId && device.productId == attributes.productId) return true;
    return false;
}

std::vector<kq308::HidInterfaceInfo> ListSystemDevices(kq308::IHidBackend& backend) {
    std::vector<kq308::HidInterfaceInfo> found;
    for (std::uint32_t index = 0; index < 1000; ++index) {
        kq308::HidInterfaceInfo info;
        kq308::HidEnumStatus status = backend.Describe(index, info);
        if (status != kq308::HidEnumStatus::Found) {
            EXPECT_EQ(status, kq308::HidEnumStatus::End);
            break;
        }
        found.push_back(info);
    }
    return found;
}

TEST(Win32HidBackend, EnumerationEndsWithOneTextAndDescribesEveryDevice) {
    auto backend = kq308::CreatePlatformHidBackend();
    std::vector<kq308::HidInterfaceInfo> devices;
    std::vector<std::string> sink;
    {
        SystemDebugCapture capture;
        devices = ListSystemDevices(*backend);
        sink = capture.SinkTexts();
    }
    std::vector<std::string> expected{kEndOfList};
    EXPECT_EQ(sink, expected);
    EXPECT_EQ(SystemDebugCapture::SystemTexts(), expected);
    for (const auto& device : devices) {
        std::printf("HID interface: %04x:%04x out=%u in=%u serial \"%s\" location \"%s\" %s\n",
                    device.attributes.vendorId, device.attributes.productId, device.caps.outputReportLength,
                    device.caps.inputReportLength, device.serial.c_str(), device.location.c_str(), device.path.c_str());
        EXPECT_FALSE(device.path.empty());
        EXPECT_LT(device.path.size(), CHidDevice::kMaxPath);
    }
}

// Every CreateFileA of this program, with the access it asked for: the entry
// of CreateFileA in the program's import table is pointed at a recorder for
// the spy's lifetime (the HID layer is linked into this program).
class CreateFileSpy {
public:
    CreateFileSpy() {
        m_pSlot = FindImportSlot("CreateFileA");
        if (m_pSlot) Swap(reinterpret_cast<void*>(&Record));
    }
    ~CreateFileSpy() {
        if (m_pSlot) Swap(s_pOriginal);
    }
    CreateFileSpy(const CreateFileSpy&) = delete;
    CreateFileSpy& operator=(const CreateFileSpy&) = delete;
    bool Installed() const { return m_pSlot != nullptr; }
    static std::vector<std::pair<std::string, DWORD>> Calls() {
        std::lock_guard<std::mutex> lock(s_Mutex);
        return s_Calls;
    }

private:
    using CreateFileAFn = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);

    static HANDLE WINAPI Record(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE pattern) {
        {
            std::lock_guard<std::mutex> lock(s_Mutex);
            s_Calls.emplace_back(name ? name : "", access);
        }
        return reinterpret_cast<CreateFileAFn>(s_pOriginal)(name, access, share, security, disposition, flags, pattern);
    }

    static void** FindImportSlot(const char* function) {
        auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (!directory.VirtualAddress) return nullptr;
        for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); import->Name;
             ++import) {
            if (lstrcmpiA(reinterpret_cast<const char*>(base + import->Name), "kernel32.dll") != 0) continue;
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                    return reinterpret_cast<void**>(&slots->u1.Function);
            }
        }
        return nullptr;
    }

    void Swap(void* function) {
        DWORD old = 0;
        VirtualProtect(m_pSlot, sizeof(void*), PAGE_READWRITE, &old);
        if (function != s_pOriginal) s_pOriginal = *m_pSlot;
        *m_pSlot = function;
        VirtualProtect(m_pSlot, sizeof(void*), old, &old);
    }

    void** m_pSlot = nullptr;
    static inline void* s_pOriginal = nullptr;
    static inline std::mutex s_Mutex;
    static inline std::vector<std::pair<std::string, DWORD>> s_Calls;
};

// The whole description, serial number and location included, opens each
// device once and with no access rights; reading and writing is for Open alone.
TEST(Win32HidBackend, DescriptionOpensNothingForReadingOrWriting) {
    auto backend = kq308::CreatePlatformHidBackend();
    std::vector<kq308::HidInterfaceInfo> devices;
    std::vector<std::pair<std::string, DWORD>> calls;
    {
        CreateFileSpy spy;
        ASSERT_TRUE(spy.Installed()) << "CreateFileA is not in this program's import table";
        devices = ListSystemDevices(*backend);
        std::string error;
        backend->Open("\\\\?\\hid#no-such-device", error);  // the spy sees a read-write opening
        calls = CreateFileSpy::Calls();
    }
    ASSERT_EQ(calls.size(), devices.size() + 1);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(calls[i].first, devices[i].path);
        EXPECT_EQ(calls[i].second, 0u) << devices[i].path << " was opened with access rights";
    }
    EXPECT_EQ(calls.back().second, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
}

TEST(Win32HidBackend, NoSupportedDeviceMeansEveryProbeWalksOnceAndOpensNothing) {
    auto system = kq308::CreatePlatformHidBackend();
    for (const auto& device : ListSystemDevices(*system))
        if (IsSupported(device.attributes)) GTEST_SKIP() << "a supported device is attached";

    CountingBackend backend(*system);
    NoSleep sleeper;
    CDownloader downloader(backend, sleeper);
    std::vector<std::string> sink;
    {
        SystemDebugCapture capture;
        EXPECT_EQ(downloader.DetectDevice(), 1);
        sink = capture.SinkTexts();
        // Four probes, four walks, each ending once past the last interface.
        std::vector<std::string> expected(kq308::SupportedDevices().size(), kEndOfList);
        EXPECT_EQ(sink, expected);
        EXPECT_EQ(SystemDebugCapture::SystemTexts(), expected);
    }
    EXPECT_FALSE(downloader.IsDeviceOpen());
    EXPECT_EQ(backend.Opens(), 0) << "a device whose ids do not match was opened for reading and writing";
    EXPECT_EQ(downloader.Download(), 0);
}

// The walk with the system's backend, on a device that the system has (under
// Wine its virtual mouse or keyboard): only the matching device is opened, the
// ordinal counts devices with those ids, and what Open keeps describes it.
TEST(Win32HidBackend, OpenKeepsOnlyTheMatchingDeviceOfTheOrdinal) {
    auto system = kq308::CreatePlatformHidBackend();
    const auto devices = ListSystemDevices(*system);
    if (devices.empty()) GTEST_SKIP() << "the system has no HID device";
    const kq308::HidInterfaceInfo& target = devices.back();
    int sameIds = 0;
    for (const auto& device : devices)
        if (device.attributes.vendorId == target.attributes.vendorId &&
            device.attributes.productId == target.attributes.productId)
            ++sameIds;

    CountingBackend backend(*system);
    CHidDevice device(backend);
    ASSERT_EQ(
        device.Open(target.attributes.vendorId, target.attributes.productId, static_cast<std::uint32_t>(sameIds - 1)),
        1)
        << device.GetLastError();
    EXPECT_TRUE(device.IsOpen());
    EXPECT_EQ(backend.Opens(), sameIds) << "only devices with the wanted ids may be opened";
    EXPECT_EQ(std::string(device.GetDevicePath()), target.path);
    EXPECT_EQ(device.GetOutputReportLength(), target.caps.outputReportLength);
    EXPECT_EQ(device.GetInputReportLength(), target.caps.inputReportLength);
    device.Close();
    EXPECT_FALSE(device.IsOpen());

    EXPECT_EQ(device.Open(target.attributes.vendorId, target.attributes.productId, static_cast<std::uint32_t>(sameIds)),
              0);
    EXPECT_FALSE(device.IsOpen());
}

TEST(Win32HidBackend, OpeningAPathThatIsNoDeviceFailsWithAReason) {
    auto backend = kq308::CreatePlatformHidBackend();
    std::string error;
    auto connection = backend->Open("\\\\?\\hid#vid_0e8f&pid_310d#0#{4d1e55b2-f16f-11cf-88cb-001111000030}", error);
    EXPECT_EQ(connection, nullptr);
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace

// One writer per device: a path whose lock another program holds is refused
// as in use before the device is opened, whatever the case of its spelling.
TEST(Win32HidBackend, ADeviceLockedByAnotherProgramIsInUse) {
    const std::string path = "\\\\?\\hid#vid_0e8f&pid_310d#kq308-lock-test#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(kq308::win32::DeviceLockName(path), kq308::win32::DeviceLockName(upper));
    EXPECT_NE(kq308::win32::DeviceLockName(path), kq308::win32::DeviceLockName(path + "x"));

    auto backend = kq308::CreatePlatformHidBackend();
    HANDLE other = CreateMutexA(nullptr, FALSE, kq308::win32::DeviceLockName(upper).c_str());
    ASSERT_NE(other, nullptr);
    std::string error;
    EXPECT_FALSE(backend->Open(path, error));
    EXPECT_EQ(error, path + " is in use by another program");

    // Released: the open goes on to the device itself, which does not exist.
    CloseHandle(other);
    error.clear();
    EXPECT_FALSE(backend->Open(path, error));
    EXPECT_EQ(error.find("in use"), std::string::npos) << error;
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

    // Our own failed open left no lock behind.
    HANDLE again = CreateMutexA(nullptr, FALSE, kq308::win32::DeviceLockName(path).c_str());
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(again);
}
