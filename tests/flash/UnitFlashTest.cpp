// Units written side by side: each gets its own transfer, and a failing one
// leaves the others' images whole.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "flash/UnitFlash.h"
#include "device/virtual/VirtualHidBackend.h"

namespace {

using kq308::flash::UnitFlash;
using kq308::flash::UnitOutcome;

TEST(UnitFlash, OneFailingUnitLeavesTheOthersWhole) {
    kq308::VirtualTime time;
    std::string error;
    auto backend = kq308::CreateVirtualHidBackend(
        "primary:serial=A:len=65,primary:serial=B:fail-write=501,legacy:serial=L,primary:serial=C,"
        "primary:serial=D:unplug=700",
        error, &time);
    ASSERT_TRUE(backend) << error;
    std::array<std::uint8_t, kq308::kTransferImageSize> image;
    std::mt19937 random(10);
    for (auto& b : image) b = static_cast<std::uint8_t>(random());

    std::vector<std::unique_ptr<UnitFlash>> units;
    for (const kq308::ScannedDevice& device : kq308::DescribeSupportedDevices(*backend))
        units.push_back(std::make_unique<UnitFlash>(*backend, device, image, time));
    ASSERT_EQ(units.size(), 5u);
    units.clear();  // joins every thread

    const std::vector<std::uint8_t> expected(image.begin(), image.end());
    for (std::size_t ok : {0u, 3u}) {
        const kq308::ProtocolModel model = backend->Model(ok);
        EXPECT_TRUE(model.Passed()) << ok << ": " << model.Summary();
        EXPECT_EQ(model.Image(), expected) << ok;
        EXPECT_EQ(backend->OpenConnections(ok), 0);
    }
    // Unit B: the command, data reports 0 to 499, then the failed one; D was pulled.
    EXPECT_FALSE(backend->Model(1).IsComplete());
    EXPECT_FALSE(backend->Model(4).IsComplete());
    EXPECT_EQ(backend->WriteCount(1), 502);
    EXPECT_EQ(backend->WriteCount(2), 0);  // the legacy device never gets a report
}

// A fault of ours on one unit's thread (here its pauses throw) fails that
// unit alone; the process and the other unit go on.
TEST(UnitFlash, AnExceptionFailsItsUnitOnly) {
    struct ThrowingSleeper final : kq308::ISleeper {
        kq308::VirtualTime& time;
        explicit ThrowingSleeper(kq308::VirtualTime& t) : time(t) {}
        void Pause(unsigned ms) override {
            if (time.Pauses().size() > 100) throw std::runtime_error("pause refused");
            time.Pause(ms);
        }
    };
    kq308::VirtualTime time, otherTime;
    ThrowingSleeper throwing(time);
    std::string error;
    auto backend = kq308::CreateVirtualHidBackend("primary,primary", error, &otherTime);
    ASSERT_TRUE(backend) << error;
    std::array<std::uint8_t, kq308::kTransferImageSize> image{};
    image[7] = 0x5A;
    const auto devices = kq308::DescribeSupportedDevices(*backend);
    ASSERT_EQ(devices.size(), 2u);
    {
        UnitFlash faulty(*backend, devices[0], image, throwing);
        UnitFlash sound(*backend, devices[1], image, otherTime);
        while (!faulty.Finished() || !sound.Finished()) std::this_thread::yield();
        EXPECT_EQ(faulty.Outcome(), UnitOutcome::Failed);
        EXPECT_EQ(faulty.Error(), "internal error: pause refused");
        EXPECT_EQ(sound.Outcome(), UnitOutcome::Done) << sound.Error();
    }
    EXPECT_EQ(backend->OpenConnections(0), 0);  // closed on the way out
    EXPECT_EQ(backend->Model(1).Image(), std::vector<std::uint8_t>(image.begin(), image.end()));
}

TEST(UnitFlash, OutcomesAndReasons) {
    kq308::VirtualTime time;
    std::string error;
    auto backend = kq308::CreateVirtualHidBackend(
        "primary,primary:fail-write=501,legacy,primary:busy,primary:denied,primary:len=66", error, &time);
    ASSERT_TRUE(backend) << error;
    std::array<std::uint8_t, kq308::kTransferImageSize> image{};
    struct Expect {
        UnitOutcome outcome;
        const char* reason;
        bool transferred;  // began a transfer, so its progress is shown
        int progress;      // what --all's lines end on: the share sent, 10000 only when done
    };
    const Expect expect[] = {
        {UnitOutcome::Done, "", true, 10000},
        {UnitOutcome::Failed, "writing data report 500 of 2048 failed", true, 500 * 10000 / 2048},
        {UnitOutcome::Refused, "virtual:2 (1d79:0120) is a legacy device", false, 0},
        {UnitOutcome::Failed, "in use by another program", false, 0},
        {UnitOutcome::Failed, "no permission to open virtual:4", false, 0},
        {UnitOutcome::Failed, "outside 9 to 65", false, 0},
    };
    const auto devices = kq308::DescribeSupportedDevices(*backend);
    ASSERT_EQ(devices.size(), std::size(expect));
    for (std::size_t i = 0; i < devices.size(); ++i) {
        UnitFlash unit(*backend, devices[i], image, time);
        while (!unit.Finished()) std::this_thread::yield();
        EXPECT_EQ(unit.Outcome(), expect[i].outcome) << i << ": " << unit.Error();
        EXPECT_NE(unit.Error().find(expect[i].reason), std::string::npos) << i << ": " << unit.Error();
        EXPECT_EQ(unit.Transferring(), expect[i].transferred) << i;
        EXPECT_EQ(unit.Progress(), expect[i].progress) << i;
    }
}

// A unit just plugged in may refuse us for a moment (udev applies its rule
// after the kernel tells of the node): it is tried again, within bounds.
TEST(UnitFlash, NotYetOpenUnitIsTriedAgain) {
    struct Case {
        const char* device;
        std::chrono::milliseconds grace;
        UnitOutcome outcome;
        const char* reason;
        long minMs, maxMs;  // virtual time the unit took before its transfer's end
    };
    using namespace std::chrono_literals;
    const Case cases[] = {
        {"primary:denied=300:fail-write=1", 5000ms, UnitOutcome::Failed, "writing data report 0", 300, 500},
        {"primary:denied=300:fail-write=1", 0ms, UnitOutcome::Failed, "no permission", 0, 0},
        {"primary:denied", 5000ms, UnitOutcome::Failed, "no permission", 5000, 5100},
        {"primary:busy", 1000ms, UnitOutcome::Failed, "in use by another program", 1000, 1100},
        // Gone while refused: not waited for.
        {"primary:denied=3000:leave=500", 5000ms, UnitOutcome::Failed, "", 500, 600},
    };
    for (const Case& c : cases) {
        kq308::VirtualTime time;
        std::string error;
        auto backend = kq308::CreateVirtualHidBackend(c.device, error, &time);
        ASSERT_TRUE(backend) << error;
        std::array<std::uint8_t, kq308::kTransferImageSize> image{};
        const auto devices = kq308::DescribeSupportedDevices(*backend);
        ASSERT_EQ(devices.size(), 1u) << c.device;
        {
            UnitFlash unit(*backend, devices[0], image, time, c.grace);
            while (!unit.Finished()) std::this_thread::yield();
            EXPECT_EQ(unit.Outcome(), c.outcome) << c.device << ": " << unit.Error();
            EXPECT_NE(unit.Error().find(c.reason), std::string::npos) << c.device << ": " << unit.Error();
        }
        const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(time.Now()).count());
        EXPECT_GE(ms, c.minMs) << c.device;
        EXPECT_LE(ms, c.maxMs) << c.device;
    }
}

}  // namespace
