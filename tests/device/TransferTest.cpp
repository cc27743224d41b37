// Detection and the download protocol, on virtual devices and virtual time.
#include <gtest/gtest.h>

#include "DebugCapture.h"
#include "device/HidBackend.h"
#include "device/Sleeper.h"
#include "device/virtual/VirtualHidBackend.h"
#include "flash/Downloader.h"
#include "tests/support/ScopedVirtualDevices.h"
#include "tests/support/TempDir.h"

using kq308::VirtualHidBackend;
using kq308::VirtualTime;

namespace {

// Virtual time that also notes the progress counter at every pause: a pause
// follows each write, so pause k + 1 shows the counter after data report k.
class ProgressSleeper final : public kq308::ISleeper {
public:
    // The downloader needs a sleeper when it is built, so the pointer back to it is filled in
    // afterwards, by Rig.
    explicit ProgressSleeper(VirtualTime& virtualTime) : time(virtualTime) {}
    void Pause(unsigned milliseconds) override {
        if (downloader) progress.push_back(downloader->GetProgress());
        // The entry just added has index size - 1, which is the number of this pause. It is at
        // least 0, so the default of -1 matches no pause.
        if (downloader && static_cast<long>(progress.size()) - 1 == stopAtPause) downloader->RequestStop();
        time.Pause(milliseconds);
    }
    // The time shared with the virtual devices. Pauses must advance this clock, because the
    // device's model measures its gaps on it.
    VirtualTime& time;
    CDownloader* downloader = nullptr;
    // Asks for a stop during this pause (counted from 0), as a signal would.
    long stopAtPause = -1;
    // Not cleared between transfers, so a second Download on the same rig goes on counting from
    // the first one's entries.
    std::vector<int> progress;
};

// Virtual devices, a sleeper on their clock, and a downloader with a known image loaded. Member
// order matters: sleeper and backend are initialised from devices, and the downloader, declared
// after them, is destroyed before what it refers to.
struct Rig {
    explicit Rig(const char* deviceList) : devices(deviceList), sleeper(devices.Time()), backend(&devices.Backend()) {
        downloader = std::make_unique<CDownloader>(*backend, sleeper);
        sleeper.downloader = downloader.get();
        image = Pattern();
        // The image goes in through a raw file, as a user's would; a private
        // folder, since other builds may run these tests at the same time.
        kq308::test::TempDir dir;
        EXPECT_EQ(downloader->LoadBinFile(dir.Write("image.bin", image).c_str()), 1);
    }
    // i * 131 alone repeats every 256 bytes, so the 512-byte block number is mixed in: image[0] is
    // 0 and image[512] is 1. Data sent from the wrong block would then differ.
    static std::vector<std::uint8_t> Pattern() {
        std::vector<std::uint8_t> image(16384);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 9));
        return image;
    }
    kq308::ScopedVirtualDevices devices;
    ProgressSleeper sleeper;
    VirtualHidBackend* backend;
    std::unique_ptr<CDownloader> downloader;
    std::vector<std::uint8_t> image;
};

// A report as the device must receive it: report id 0, the 8 payload bytes,
// zeros up to the output report length.
std::vector<std::uint8_t> Report(std::size_t length, const void* payload) {
    // The length counts the report id, so 9 is the least that holds a payload; at() throws below
    // that.
    const auto* bytes = static_cast<const std::uint8_t*>(payload);
    std::vector<std::uint8_t> report(length, 0);
    for (std::size_t i = 0; i < 8; ++i) report.at(1 + i) = bytes[i];
    return report;
}

}  // namespace

TEST(Transfer, ReportsAreByteExactAtBothEndsOfTheLengthRange) {
    for (int length : {9, 65}) {
        Rig rig(length == 9 ? "primary:len=9" : "primary:len=65");
        rig.downloader->DetectDevice();
        ASSERT_TRUE(rig.downloader->IsDeviceOpen());
        ASSERT_TRUE(rig.downloader->IsPrimaryDevice());
        ASSERT_EQ(rig.downloader->Download(), 1);

        const auto reports = rig.backend->Reports(0);
        // One command report and 16384 / 8 = 2048 data reports.
        ASSERT_EQ(reports.size(), 2049u);
        // Report takes 8 bytes, so the literal's terminating zero is not part of the payload.
        EXPECT_EQ(reports[0], Report(length, "DOWNLOAD"));
        for (std::size_t i = 0; i < 2048; ++i) {
            ASSERT_EQ(reports[i + 1], Report(length, &rig.image[i * 8])) << "data report " << i << ", L=" << length;
        }
        const kq308::ProtocolModel model = rig.backend->Model(0);
        EXPECT_TRUE(model.Passed()) << model.Summary();
        EXPECT_EQ(model.Image(), rig.image);

        // One pause follows every report, the last one included: 2 ms after the command, 200 ms
        // after data report 0, 10 ms after the other 2047.
        std::vector<unsigned> pauses(2049, 10);
        pauses[0] = 2;
        pauses[1] = 200;
        EXPECT_EQ(rig.sleeper.time.Pauses(), pauses);
    }
}

TEST(Transfer, ProgressCounter) {
    Rig rig("primary");
    EXPECT_EQ(rig.downloader->GetProgress(), 0);
    rig.downloader->DetectDevice();
    ASSERT_EQ(rig.downloader->Download(), 1);
    const auto& p = rig.sleeper.progress;
    ASSERT_EQ(p.size(), 2049u);
    EXPECT_EQ(p[0], 0);  // after the command report
    // During the pause after data report i the counter stands at i x 10000 / 2048, cut to a whole
    // number: report 1 gives 4.88, so 4, and report 2047 gives 9995. The report just written is
    // not counted yet, and 10000 appears once the transfer has ended.
    const std::pair<int, int> afterReport[] = {{0, 0}, {1, 4}, {2, 9}, {1024, 5000}, {2047, 9995}};
    for (auto [report, value] : afterReport) EXPECT_EQ(p[report + 1], value) << "after data report " << report;
    for (std::size_t i = 1; i < p.size(); ++i) ASSERT_LE(p[i - 1], p[i]);
    EXPECT_EQ(rig.downloader->GetProgress(), 10000);
}

// A failed write ends the transfer at once, with no retry. With fail-write=1025 the command and
// data reports 0 to 1024 are tried, which makes 1026 writes, and 1024 data reports arrive: 1024 x
// 10000 / 2048 = 5000.
TEST(Transfer, FailedWrites) {
    struct Case {
        const char* deviceList;
        long writesTried;
        std::size_t dataReceived;
        int progress;
    };
    // Reports are counted from the command report: data report i is report i + 1.
    // The counter ends at the share received (i x 10000 / 2048), never at 10000.
    const Case cases[] = {
        {"primary:fail-write=0", 1, 0, 0},
        {"primary:fail-write=1", 2, 0, 0},
        {"primary:fail-write=1025", 1026, 1024, 5000},
        {"primary:fail-write=2048", 2049, 2047, 9995},
        {"primary:unplug=0", 1, 0, 0},
        {"primary:unplug=3", 4, 2, 9},
    };
    for (const Case& c : cases) {
        Rig rig(c.deviceList);
        rig.downloader->DetectDevice();
        ASSERT_TRUE(rig.downloader->IsDeviceOpen()) << c.deviceList;
        EXPECT_EQ(rig.downloader->Download(), 0) << c.deviceList;
        EXPECT_EQ(rig.backend->WriteCount(0), c.writesTried) << c.deviceList;
        const kq308::ProtocolModel model = rig.backend->Model(0);
        EXPECT_EQ(model.DataReportsReceived(), c.dataReceived) << c.deviceList;
        // What arrived before the failure must still be a correct beginning of a transfer, in
        // content and in timing.
        EXPECT_EQ(model.ViolationCount(), 0u) << c.deviceList << ": " << model.Summary();
        EXPECT_EQ(rig.downloader->GetProgress(), c.progress) << c.deviceList;
        // Download leaves the device open when it fails; closing it is up to the caller or the
        // next DetectDevice.
        EXPECT_TRUE(rig.downloader->IsDeviceOpen()) << c.deviceList;
        EXPECT_FALSE(rig.downloader->GetLastError().empty()) << c.deviceList;
    }
}

TEST(Transfer, PrimaryIsProbedFirstAndTheFirstPrimaryTakesTheImage) {
    // The primary stands behind legacy devices here, so list order alone would have picked one of
    // those.
    for (const char* deviceList : {"legacy,primary", "legacy3,legacy2,primary,legacy"}) {
        Rig rig(deviceList);
        rig.downloader->DetectDevice();
        ASSERT_TRUE(rig.downloader->IsPrimaryDevice()) << deviceList;
        EXPECT_EQ(rig.downloader->GetHidDevice().GetAttributes().productId, 0x310D);
    }
    Rig two("primary,primary");
    two.downloader->DetectDevice();
    ASSERT_EQ(two.downloader->Download(), 1);
    EXPECT_EQ(std::string(two.downloader->GetHidDevice().GetDevicePath()), "virtual:0");
    EXPECT_EQ(two.backend->WriteCount(0), 2049);
    EXPECT_EQ(two.backend->WriteCount(1), 0);
    // Detection stops at the first match, so the second primary is not even opened.
    EXPECT_EQ(two.backend->OpenCount(1), 0);
}

TEST(Transfer, LegacyDevicesAreOpenedAndRefused) {
    const std::pair<const char*, std::uint16_t> legacies[] = {
        {"legacy", 0x0120}, {"legacy2", 0x1338}, {"legacy3", 0x1369}};
    // Two detections per kind: the first takes the primary, which fails partway, and the second
    // passes it over and takes the legacy device at position 1.
    for (auto [kind, productId] : legacies) {
        // A primary fails first, so the counter holds its share (4 reports) when the legacy one is refused.
        Rig rig((std::string("primary:unplug=5,") + kind).c_str());
        rig.downloader->DetectDevice();
        ASSERT_EQ(rig.downloader->Download(), 0);
        // The command and 4 data reports arrive before the unplug: 4 x 10000 / 2048 = 19.53, cut
        // to 19.
        ASSERT_EQ(rig.downloader->GetProgress(), 19);

        rig.downloader->DetectDevice();
        ASSERT_TRUE(rig.downloader->IsDeviceOpen()) << kind;
        EXPECT_FALSE(rig.downloader->IsPrimaryDevice()) << kind;
        EXPECT_EQ(rig.downloader->GetHidDevice().GetAttributes().productId, productId);
        EXPECT_EQ(rig.downloader->Download(), 0) << kind;
        EXPECT_EQ(rig.backend->WriteCount(1), 0) << kind;
        // The refusal comes before the counter is reset, so the value of the earlier transfer
        // stands.
        EXPECT_EQ(rig.downloader->GetProgress(), 19) << kind;
        // A refused device stays open, as after a failed write.
        EXPECT_EQ(rig.backend->OpenConnections(1), 1) << kind;
    }
}

TEST(Transfer, ReportLengthOutsideTheSupportedRangeIsRefusedBeforeWriting) {
    // 8 and 66 lie just outside the range; its two ends, 9 and 65, are covered by the byte-exact
    // transfer test. Detection still accepts such a device, and Download is what refuses it.
    for (const char* deviceList : {"primary:len=0", "primary:len=8", "primary:len=66", "primary:len=1024"}) {
        DebugCapture debug;
        Rig rig(deviceList);
        rig.downloader->DetectDevice();
        ASSERT_TRUE(rig.downloader->IsDeviceOpen());
        EXPECT_EQ(rig.downloader->Download(), 0) << deviceList;
        EXPECT_EQ(rig.backend->WriteCount(0), 0) << deviceList;
        EXPECT_EQ(rig.downloader->GetProgress(), 0) << deviceList;
        EXPECT_EQ(debug.CountContaining("outside 9 to 65"), 1) << deviceList;
    }
}

TEST(Transfer, DetectDeviceClosesTheOpenDeviceFirst) {
    Rig rig("primary,legacy");
    rig.downloader->DetectDevice();
    rig.downloader->DetectDevice();
    EXPECT_EQ(rig.backend->OpenCount(0), 2);
    // Two opens but one connection, so the first was closed. Had it still been held, the primary
    // would have counted as in use and detection would have moved on to the legacy device.
    EXPECT_EQ(rig.backend->OpenConnections(0), 1);

    // The open primary is closed even when the next probe finds another device.
    Rig gone("primary:unplug=0,legacy");
    gone.downloader->DetectDevice();
    // The unplug hits the command report, so this primary is still open but gone when the next
    // detection starts.
    EXPECT_EQ(gone.downloader->Download(), 0);
    gone.downloader->DetectDevice();
    EXPECT_EQ(gone.backend->OpenConnections(0), 0);
    EXPECT_FALSE(gone.downloader->IsPrimaryDevice());
    rig.downloader->CloseDevice();
    EXPECT_EQ(rig.backend->OpenConnections(0), 0);
    EXPECT_FALSE(rig.downloader->IsDeviceOpen());
}

TEST(Transfer, OneEndOfListTextPerWalk) {
    struct Case {
        const char* deviceList;
        int walksEndingAtTheEnd;
    };
    // DetectDevice walks the list once per product, primary first, then legacy, legacy2 and
    // legacy3, and stops at the first hit. A walk without a hit adds one text: legacy2 is found on
    // the third walk, after 2 misses, and a list without a known device costs all 4.
    const Case cases[] = {{"", 4}, {"other", 4}, {"primary", 0}, {"legacy", 1}, {"legacy3", 3}, {"other,legacy2", 2}};
    for (const Case& c : cases) {
        DebugCapture debug;
        Rig rig(c.deviceList);
        rig.downloader->DetectDevice();
        EXPECT_EQ(debug.Count(kEndOfList), c.walksEndingAtTheEnd) << c.deviceList;
    }
}

TEST(Transfer, NoDeviceAndDeniedDevice) {
    Rig none("other");
    // An unrelated device must leave the same state as an empty list.
    none.downloader->DetectDevice();
    EXPECT_FALSE(none.downloader->IsDeviceOpen());
    EXPECT_FALSE(none.downloader->IsPrimaryDevice());
    EXPECT_EQ(none.downloader->GetProgress(), 0);

    // The primary's reason survives the legacy probes that follow it.
    Rig denied("primary:denied");
    denied.downloader->DetectDevice();
    EXPECT_FALSE(denied.downloader->IsDeviceOpen());
    EXPECT_NE(denied.downloader->GetLastError().find("no permission"), std::string::npos)
        << denied.downloader->GetLastError();
}

TEST(Transfer, DefaultConstructedDownloaderTakesTheInjectedBackendAndSleeper) {
    kq308::ScopedVirtualDevices devices("primary:len=17");
    {
        // Takes the default backend and sleeper, which the object above replaces while it lives.
        // The inner scope ends the downloader before the results are read.
        CDownloader downloader;
        downloader.DetectDevice();
        ASSERT_TRUE(downloader.IsDeviceOpen());
        EXPECT_EQ(downloader.GetHidDevice().GetOutputReportLength(), 17);
        EXPECT_EQ(downloader.Download(), 1);
    }
    const kq308::ProtocolModel model = devices.Model(0);
    EXPECT_TRUE(model.Passed()) << model.Summary();
    // No file was loaded, so the downloader sent its initial image, all 0xFF.
    EXPECT_EQ(model.Image(), std::vector<std::uint8_t>(16384, 0xFF));
    // The sum of the pauses: 2 + 200 + 2047 x 10 = 20672 ms.
    EXPECT_EQ(devices.Time().Now(), std::chrono::milliseconds(20672));
}

TEST(Transfer, ScopedVirtualDevicesRestoreTheDefaults) {
    // Addresses are compared, so the very same objects must be back afterwards, not merely equal
    // ones.
    kq308::IHidBackend* before = &kq308::DefaultHidBackend();
    {
        kq308::ScopedVirtualDevices devices("legacy,primary:len=65");
        CDownloader downloader;
        downloader.DetectDevice();
        ASSERT_EQ(downloader.Download(), 1);
        // The primary is at position 1, behind the legacy device.
        EXPECT_TRUE(devices.Model(1).Passed()) << devices.Model(1).Summary();
        EXPECT_EQ(devices.Time().Pauses().size(), 2049u);
    }
    EXPECT_EQ(&kq308::DefaultHidBackend(), before);
    EXPECT_EQ(&kq308::DefaultSleeper(), &kq308::SystemSleeper());
    // A device list that cannot be parsed is reported by an exception from the constructor.
    EXPECT_THROW(kq308::ScopedVirtualDevices("primary:len=x"), std::invalid_argument);
}

// A stop request ends the transfer between two whole reports: what arrived is
// a clean prefix, and the progress counter says how far it got.
TEST(Transfer, StopRequestEndsBetweenWholeReports) {
    struct Case {
        long stopAtPause;  // pause 0 follows the command, pause k + 1 data report k
        long reportsWritten;
        int progress;
        const char* says;
    };
    // Stopping in pause k leaves the command and k data reports written, and here the counter
    // includes the last of them: 1025 x 10000 / 2048 = 5004.88, cut to 5004 and shown as 50.04 %.
    // In the same pause of a transfer that runs on, it still reads 5000.
    const Case cases[] = {
        {0, 1, 0, "0 of 2048 data reports written (0.00 %)"},
        {1, 2, 4, "1 of 2048 data reports written (0.04 %)"},
        {1025, 1026, 5004, "1025 of 2048 data reports written (50.04 %)"},
        {2047, 2048, 9995, "2047 of 2048 data reports written (99.95 %)"},
    };
    for (const Case& c : cases) {
        Rig rig("primary:len=65");
        rig.sleeper.stopAtPause = c.stopAtPause;
        rig.downloader->DetectDevice();
        EXPECT_EQ(rig.downloader->Download(), 0) << c.stopAtPause;
        // Download returns 0 for a stop as for a failed write; WasStopped tells the two apart.
        EXPECT_TRUE(rig.downloader->WasStopped());
        EXPECT_EQ(rig.backend->WriteCount(0), c.reportsWritten) << c.stopAtPause;
        EXPECT_EQ(rig.downloader->GetProgress(), c.progress) << c.stopAtPause;
        EXPECT_NE(rig.downloader->GetLastError().find(c.says), std::string::npos) << rig.downloader->GetLastError();
        const kq308::ProtocolModel model = rig.backend->Model(0);
        EXPECT_FALSE(model.IsComplete());
        EXPECT_EQ(model.ViolationCount(), 0u) << model.Summary();

        // The request was used up: the next transfer runs whole.
        rig.sleeper.stopAtPause = -1;
        rig.downloader->DetectDevice();
        EXPECT_EQ(rig.downloader->Download(), 1);
        EXPECT_FALSE(rig.downloader->WasStopped());
        // Passes although the stopped transfer went to the same device, so the verdict is on the
        // new transfer alone.
        EXPECT_TRUE(rig.backend->Model(0).Passed());
    }

    // Asked for before the transfer: nothing at all is written.
    Rig early("primary");
    early.downloader->DetectDevice();
    // A request made while nothing is running stays pending, so Download must not clear it on
    // entry. It is checked before the command report goes out.
    early.downloader->RequestStop();
    EXPECT_EQ(early.downloader->Download(), 0);
    EXPECT_TRUE(early.downloader->WasStopped());
    EXPECT_EQ(early.backend->WriteCount(0), 0);
}

// One writer per device: a second downloader passes over the device the first
// one holds, says why, and may take it once the first has closed it.
TEST(Transfer, ADeviceHeldByAnotherDownloaderIsPassedOver) {
    Rig rig("primary,primary");
    // Shares the rig's backend, where the device is held, but uses the plain virtual time, so its
    // pauses leave the rig's progress notes alone.
    CDownloader other(*rig.backend, rig.sleeper.time);
    rig.downloader->DetectDevice();
    other.DetectDevice();
    ASSERT_TRUE(other.IsDeviceOpen());
    EXPECT_STREQ(other.GetHidDevice().GetDevicePath(), "virtual:1");

    Rig single("primary");
    CDownloader second(*single.backend, single.sleeper.time);
    single.downloader->DetectDevice();
    second.DetectDevice();
    EXPECT_FALSE(second.IsDeviceOpen());
    // The primary's reason is kept although the legacy probes that follow find nothing.
    EXPECT_EQ(second.GetLastError(), "virtual:0 is in use by another program");
    single.downloader->CloseDevice();
    // The same downloader can try again; its earlier failure does not stand in the way.
    second.DetectDevice();
    EXPECT_TRUE(second.IsDeviceOpen());
}
