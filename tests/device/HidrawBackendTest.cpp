// The hidraw backend over sysfs and /dev trees that the tests build.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "DebugCapture.h"
#include "device/HidDevice.h"
#include "device/linux/HidrawBackend.h"
#include "device/virtual/VirtualHidBackend.h"
#include "flash/Downloader.h"
#include "tests/support/ReadFile.h"

namespace fs = std::filesystem;
using kq308::HidrawBackend;

namespace {

const std::vector<std::uint8_t> kVendor8 = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00,
                                            0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x08, 0x09, 0x01,
                                            0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};
const std::vector<std::uint8_t> kVendor64 = {0x06, 0xD0, 0xF1, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x20, 0x15, 0x00, 0x26,
                                             0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02, 0x09, 0x21, 0x15, 0x00,
                                             0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02, 0xC0};

// A sysfs class directory and a /dev directory, as the kernel lays them out
// for hidraw (device/uevent, device/report_descriptor), with regular files
// standing in for the device nodes.
class Tree {
public:
    Tree() {
        char pattern[] = "/tmp/kq308-hidraw-XXXXXX";
        root = ::mkdtemp(pattern);
        ::chmod(root.c_str(), 0755);
        sys = root + "/sys/class/hidraw";
        dev = root + "/dev";
        fs::create_directories(sys);
        fs::create_directories(dev);
    }
    ~Tree() { fs::remove_all(root); }

    void Add(unsigned number, const char* hidId, const std::vector<std::uint8_t>& descriptor, bool node = true) {
        const std::string name = "hidraw" + std::to_string(number);
        const fs::path device = fs::path(sys) / name / "device";
        fs::create_directories(device);
        std::ofstream(device / "uevent") << "DRIVER=hid-generic\nHID_ID=" << hidId << "\nHID_NAME=Test\n";
        std::ofstream(device / "report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(descriptor.data()), static_cast<std::streamsize>(descriptor.size()));
        if (node) std::ofstream(dev + "/" + name, std::ios::binary);
    }
    // A device as the kernel places it: /sys/class/hidraw/hidrawN links to
    // hidrawN below its HID device in /sys/devices, whose `device` links back up.
    // parentPath: the HID device's parents below /sys/devices, each "name" or
    // "name=DEVTYPE" (which gets a uevent naming that type).
    void AddLinked(unsigned number, const std::vector<std::string>& parentPath, const std::string& hidUevent) {
        const std::string name = "hidraw" + std::to_string(number);
        fs::path dir = fs::path(root) / "sys" / "devices";
        for (const std::string& part : parentPath) {
            const auto eq = part.find('=');
            dir /= part.substr(0, eq);
            fs::create_directories(dir);
            std::ofstream(dir / "uevent") << (eq == std::string::npos ? "" : "DEVTYPE=" + part.substr(eq + 1) + "\n");
        }
        const fs::path hid = dir / ("0003:0E8F:310D.000" + std::to_string(number));
        fs::create_directories(hid / "hidraw" / name);
        std::ofstream(hid / "uevent") << hidUevent;
        std::ofstream(hid / "report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(kVendor8.data()), static_cast<std::streamsize>(kVendor8.size()));
        fs::create_directory_symlink("../../../" + hid.filename().string(), hid / "hidraw" / name / "device");
        fs::create_directory_symlink(hid / "hidraw" / name, fs::path(sys) / name);
        std::ofstream(dev + "/" + name, std::ios::binary);
    }
    std::string Node(unsigned number) const { return dev + "/hidraw" + std::to_string(number); }
    std::string Read(unsigned number) const { return kq308::test::ReadText(Node(number)); }

    std::string root, sys, dev;
};

constexpr char kPrimary[] = "0003:00000E8F:0000310D";
constexpr char kLegacy[] = "0003:00001D79:00000120";
constexpr char kKeyboard[] = "0003:0000046D:0000C31C";

}  // namespace

TEST(Hidraw, ParseHidId) {
    std::uint16_t v = 0, p = 0;
    EXPECT_TRUE(kq308::ParseHidId("DRIVER=x\nHID_ID=0003:00000E8F:0000310D\n", v, p));
    EXPECT_EQ(v, 0x0E8F);
    EXPECT_EQ(p, 0x310D);
    EXPECT_TRUE(kq308::ParseHidId("HID_ID=0005:0000045E:000002E0", v, p));
    EXPECT_EQ(p, 0x02E0);
    for (const char* bad : {"", "HID_NAME=x\n", "HID_ID=0003:00010E8F:0000310D\n", "HID_ID=0003\n", "HID_ID=zz:1:2"})
        EXPECT_FALSE(kq308::ParseHidId(bad, v, p)) << bad;
}

TEST(Hidraw, UeventValue) {
    const std::string uevent = "HID_UNIQUE=no\nHID_UNIQ=\nHID_PHYS=usb-0000:00:14.0-2/input0\nHID_NAME=A=B\n";
    EXPECT_EQ(kq308::UeventValue(uevent, "HID_UNIQ"), "");
    EXPECT_EQ(kq308::UeventValue(uevent, "HID_PHYS"), "usb-0000:00:14.0-2/input0");
    EXPECT_EQ(kq308::UeventValue(uevent, "HID_NAME"), "A=B");
    EXPECT_EQ(kq308::UeventValue(uevent, "HID"), "");
    EXPECT_EQ(kq308::UeventValue("HID_UNIQ=KQ0001", "HID_UNIQ"), "KQ0001");
}

// Serial numbers from HID_UNIQ; locations from the USB device above the HID
// device (its name is the port path), else HID_PHYS. All of it from sysfs:
// no node is opened.
TEST(Hidraw, SerialAndLocationFromSysfs) {
    Tree tree;
    const std::vector<std::string> pci = {"pci0000:00", "0000:00:14.0", "usb1=usb_device"};
    auto under = [&](std::vector<std::string> tail) {
        std::vector<std::string> path = pci;
        path.insert(path.end(), tail.begin(), tail.end());
        return path;
    };
    const std::string primary = std::string("HID_ID=") + kPrimary + "\n";
    // Behind a hub at port 2: the device's own port path, not the hub's.
    tree.AddLinked(0, under({"1-2=usb_device", "1-2.3=usb_device", "1-2.3:1.0=usb_interface"}),
                   primary + "HID_UNIQ=KQ0001\nHID_PHYS=usb-0000:00:14.0-2.3/input0\n");
    // On a root port, without a serial number.
    tree.AddLinked(1, under({"1-4=usb_device", "1-4:1.0=usb_interface"}), primary + "HID_UNIQ=\n");
    // uhid: no USB device above it, so its HID_PHYS.
    tree.AddLinked(2, {"virtual", "misc", "uhid"}, primary + "HID_UNIQ=U2\nHID_PHYS=e2e/kq2\n");
    tree.AddLinked(3, {"virtual", "misc", "uhid"}, primary);
    // A USB interface without its USB device (nothing to name the port).
    tree.AddLinked(4, {"orphan", "5-1:1.0=usb_interface"}, primary + "HID_UNIQ=S4\n");
    tree.Add(5, kPrimary, kVendor8);  // flat test tree: no parents at all

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, tree.dev.c_str(), IN_OPEN), 0);
    HidrawBackend backend(tree.sys, tree.dev);
    std::vector<std::pair<std::string, std::string>> found;
    kq308::HidInterfaceInfo info;
    for (std::uint32_t i = 0; backend.Describe(i, info) == kq308::HidEnumStatus::Found; ++i) {
        EXPECT_EQ(info.attributes.vendorId, 0x0E8F) << i;
        EXPECT_EQ(info.caps.outputReportLength, 9) << i;
        found.emplace_back(info.serial, info.location);
    }
    const std::vector<std::pair<std::string, std::string>> expected{
        {"KQ0001", "1-2.3"}, {"", "1-4"}, {"U2", "e2e/kq2"}, {"", ""}, {"S4", ""}, {"", ""}};
    EXPECT_EQ(found, expected);
    char buffer[4096];
    EXPECT_LT(::read(watch, buffer, sizeof buffer), 0) << "describing opened a device node";
    ::close(watch);
}

TEST(Hidraw, EnumeratesInHidrawNumberOrderFromSysfsAlone) {
    Tree tree;
    tree.Add(10, kPrimary, kVendor64);
    tree.Add(2, kKeyboard, kVendor8);
    tree.Add(1, kPrimary, kVendor8);
    fs::create_directories(fs::path(tree.sys) / "not-hidraw");
    DebugCapture debug;
    HidrawBackend backend(tree.sys, tree.dev);

    std::vector<std::string> paths;
    kq308::HidInterfaceInfo info;
    for (std::uint32_t i = 0; backend.Describe(i, info) == kq308::HidEnumStatus::Found; ++i) {
        paths.push_back(info.path);
        if (i == 2) {
            EXPECT_EQ(info.attributes.vendorId, 0x0E8F);
            EXPECT_EQ(info.caps.outputReportLength, 65);
            EXPECT_EQ(info.caps.inputReportLength, 65);
            EXPECT_EQ(info.caps.usagePage, 0xF1D0);
        }
    }
    EXPECT_EQ(paths, (std::vector<std::string>{tree.Node(1), tree.Node(2), tree.Node(10)}));
    EXPECT_EQ(debug.Texts(), std::vector<std::string>{kEndOfList});
}

TEST(Hidraw, OnlyMatchingDevicesAreOpened) {
    Tree tree;
    tree.Add(0, kKeyboard, kVendor8);
    tree.Add(1, kLegacy, kVendor8);
    tree.Add(2, kPrimary, kVendor8, /*node=*/false);  // matching, but its node is gone: skipped, not counted
    tree.Add(3, kPrimary, kVendor8);
    tree.Add(10, kPrimary, kVendor64);

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, tree.dev.c_str(), IN_OPEN), 0);

    HidrawBackend backend(tree.sys, tree.dev);
    CHidDevice device(backend);
    ASSERT_EQ(device.Open(0x0E8F, 0x310D, 1), 1);
    EXPECT_EQ(std::string(device.GetDevicePath()), tree.Node(10));
    EXPECT_EQ(device.GetOutputReportLength(), 65);
    device.Close();

    std::set<std::string> opened;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            if (event->len) opened.insert(event->name);
            p += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_EQ(opened, (std::set<std::string>{"hidraw3", "hidraw10"}));
}

TEST(Hidraw, WholeReportsReachTheNode) {
    Tree tree;
    tree.Add(4, kPrimary, kVendor8);
    HidrawBackend backend(tree.sys, tree.dev);
    kq308::VirtualTime time;
    {
        CDownloader downloader(backend, time);
        downloader.DetectDevice();
        ASSERT_TRUE(downloader.IsDeviceOpen());
        ASSERT_EQ(downloader.Download(), 1);
    }
    const std::string written = tree.Read(4);
    ASSERT_EQ(written.size(), 2049u * 9);
    EXPECT_EQ(written.substr(0, 9), std::string("\0DOWNLOAD", 9));
    for (std::size_t i = 1; i < 2049; ++i)
        ASSERT_EQ(written.substr(i * 9, 9), std::string("\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 9)) << i;
}

TEST(Hidraw, MissingClassDirectoryIsAnEmptyList) {
    DebugCapture debug;
    HidrawBackend backend("/nonexistent/kq308/sys/class/hidraw", "/nonexistent/dev");
    CHidDevice device(backend);
    EXPECT_EQ(device.Open(0x0E8F, 0x310D, 0), 0);
    EXPECT_EQ(debug.Count(kEndOfList), 1);
}

TEST(Hidraw, DeviceWithoutIdsIsNeverMatched) {
    Tree tree;
    tree.Add(0, kPrimary, kVendor8);
    std::ofstream(fs::path(tree.sys) / "hidraw0" / "device" / "uevent") << "DRIVER=hid-generic\n";
    DebugCapture debug;
    HidrawBackend backend(tree.sys, tree.dev);
    CHidDevice device(backend);
    EXPECT_EQ(device.Open(0x0E8F, 0x310D, 0), 0);
    EXPECT_EQ(debug.CountContaining("No HID ids for hidraw0"), 1);
}

// Permissions and short writes need another user or a file size limit: both
// are set up in a child process, which exits 0 when the open or write failed
// with the expected reason.
namespace {

[[noreturn]] void OpenAsAnotherUser(const Tree& tree, const std::string& node) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
    HidrawBackend backend(tree.sys, tree.dev);
    std::string error;
    auto connection = backend.Open(node, error);
    std::fprintf(stderr, "%s\n", error.c_str());
    std::_Exit(connection ? 1 : 0);
}

[[noreturn]] void WriteWithFileSizeLimit(const Tree& tree, const std::string& node) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{5, 5};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
    HidrawBackend backend(tree.sys, tree.dev);
    std::string error;
    auto connection = backend.Open(node, error);
    if (!connection) std::_Exit(3);
    const std::uint8_t report[9] = {0, 'D', 'O', 'W', 'N', 'L', 'O', 'A', 'D'};
    const bool ok = connection->Write(report, sizeof report, error);
    // stderr is a file under the same limit: the verdict goes out as the exit code.
    std::_Exit(!ok && error.find("short write to " + node + ": 5 of 9 bytes") != std::string::npos ? 0 : 1);
}

}  // namespace

TEST(HidrawDeathTest, PermissionDeniedNamesTheNodeAndTheFix) {
    Tree tree;
    tree.Add(7, kPrimary, kVendor8);
    ::chmod(tree.Node(7).c_str(), 0600);
    EXPECT_EXIT(OpenAsAnotherUser(tree, tree.Node(7)), ::testing::ExitedWithCode(0),
                "no permission to open .*hidraw7.*70-kq308.rules");
}

TEST(HidrawDeathTest, ShortWriteIsAFailure) {
    Tree tree;
    tree.Add(5, kPrimary, kVendor8);
    EXPECT_EXIT(WriteWithFileSizeLimit(tree, tree.Node(5)), ::testing::ExitedWithCode(0), "");
}

// One writer per device: a node that another open holds is passed over like a
// node that cannot be opened, with its reason, and is free again once closed.
TEST(Hidraw, ADeviceHeldByAnotherOpenIsSkippedUntilReleased) {
    Tree tree;
    tree.Add(1, kPrimary, kVendor8);
    tree.Add(2, kPrimary, kVendor8);
    HidrawBackend backend(tree.sys, tree.dev);
    std::string error;
    auto holder = backend.Open(tree.Node(1), error);
    ASSERT_TRUE(holder) << error;

    EXPECT_FALSE(backend.Open(tree.Node(1), error));
    EXPECT_EQ(error, tree.Node(1) + " is in use by another program");

    CHidDevice device(backend);
    ASSERT_EQ(device.Open(0x0E8F, 0x310D, 0), 1);
    EXPECT_EQ(std::string(device.GetDevicePath()), tree.Node(2));
    device.Close();

    holder.reset();
    ASSERT_EQ(device.Open(0x0E8F, 0x310D, 0), 1);
    EXPECT_EQ(std::string(device.GetDevicePath()), tree.Node(1));
}
