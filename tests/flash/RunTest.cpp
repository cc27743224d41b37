// The three runs in process on virtual time: verdicts, plug tracking, the
// signal watch, the exit-code merge and the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <atomic>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "flash/ExitCode.h"
#include "flash/Record.h"
#include "flash/Run.h"
#include "image/Sha256.h"
#include "tests/support/JsonLines.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TempDir.h"

namespace {

using namespace kq308::flash;
using namespace std::chrono_literals;

// What the run told, in order, as short texts.
class Recorder final : public RunEvents {
public:
    void Image(const ImageInfo&) override { Add("image"); }
    void Waiting(double) override { Add("waiting"); }
    void Started(const UnitView& unit) override {
        Add("started " + unit.device.info.path);
        started = true;
    }
    void Progress(const std::vector<UnitView>& units, const RunTotals&) override {
        for (const UnitView& unit : units) transferring = transferring || unit.transferring;
    }
    void Finished(const UnitView& unit, const UnitResult& result) override {
        Add("finished " + unit.device.info.path + " " + std::to_string(result.exitCode) + " " + Word(result));
        messages.push_back(result.reason + (result.partialImage ? " [partial image]" : ""));
    }
    void StopDeferred(const StopCause& cause, UnitSource) override { warnings.emplace_back(cause.name); }
    void RecordLost(const kq308::ScannedDevice& device, const std::string& error) override {
        warnings.push_back(device.info.path + ": " + error);
    }
    void Ended(const RunEnd& end) override {
        Add("ended " + std::to_string(end.exitCode));
        ended = end;
    }

    std::vector<std::string> events, messages, warnings;
    RunEnd ended;
    std::atomic<bool> transferring{false};
    std::atomic<bool> started{false};

private:
    void Add(const std::string& text) { events.push_back(text); }
    static const char* Word(const UnitResult& result) {
        if (result.exitCode == 0) return "ok";
        if (result.outcome == UnitOutcome::Refused) return "refused";
        return result.outcome == UnitOutcome::Stopped ? "stopped" : "failed";
    }
};

// Stops that arrive when a test says so: `at` stops once the run counts them,
// and, with `whileTransferring`, only once a unit has begun writing.
class ScriptedStop final : public StopRequest {
public:
    void Count() override { counting = true; }
    int Stops() const override {
        if (!counting || (whileTransferring && !recorder->transferring) || (afterStarted && !recorder->started))
            return 0;
        ++looks;
        return at;
    }
    StopCause Last() const override { return {"SIGINT", 130}; }

    int at = 0;
    bool whileTransferring = false;
    bool afterStarted = false;
    const Recorder* recorder = nullptr;
    std::atomic<bool> counting{false};
    mutable std::atomic<int> looks{0};
};

// Holds a unit's pauses (of the kind `held` picks) until the run has seen the
// stops twice, i.e. a loop after it acted on them, so that the unit cannot
// finish before the signal watch has had its turn.
class HeldSleeper final : public kq308::ISleeper {
public:
    HeldSleeper(kq308::VirtualTime& time, const ScriptedStop& stop, unsigned held)
        : m_time(time), m_stop(stop), m_held(held) {}
    void Pause(unsigned ms) override {
        if (ms == m_held)
            while (m_stop.at > 0 && m_stop.looks < 2) std::this_thread::yield();
        m_time.Pause(ms);
    }

private:
    kq308::VirtualTime& m_time;
    const ScriptedStop& m_stop;
    unsigned m_held;
};

struct Bench {
    kq308::VirtualTime time;
    kq308::HidBackendChoice choice;
    std::array<std::uint8_t, kq308::kImageSize> image{};
    ImageInfo info;
    Recorder events;
    ScriptedStop stop;

    explicit Bench(const std::string& devices) {
        std::string error;
        choice.virtualBackend = kq308::CreateVirtualHidBackend(devices, error, &time);
        EXPECT_TRUE(choice.virtualBackend) << error;
        choice.backend = choice.virtualBackend.get();
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
        info = {"fw.bin", kq308::ImageChecksum(image), kq308::Sha256Hex(image), {}, {}};
        stop.recorder = &events;
    }

    int Run(RunSetup setup, kq308::ISleeper* sleeper = nullptr) {
        setup.progressInterval = 1ms;
        return RunUnits(setup, RunContext{choice, image, info, stop, events, sleeper ? *sleeper : time,
                                          [this] { return time.Now(); }});
    }
};

bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(Run, VerdictsAndTheExitCode) {
    struct Case {
        const char* devices;
        UnitSource source;
        int exitCode;
        std::vector<std::string> finished;  // "finished PATH CODE WORD", in any order
        const char* message;                // a part of one message (or of the run's end)
    };
    const Case cases[] = {
        {"primary,primary:len=65", UnitSource::Present, 0, {"finished virtual:0 0 ok", "finished virtual:1 0 ok"}, ""},
        {"primary,primary:fail-write=5,legacy",
         UnitSource::Present,
         4,
         {"finished virtual:0 0 ok", "finished virtual:1 4 failed", "finished virtual:2 4 refused"},
         "writing data report 4"},
        {"", UnitSource::Present, 3, {}, "[no device]"},
        // No unit could be opened, nothing was written: as a single download tells it.
        {"primary:denied,primary:busy",
         UnitSource::Present,
         3,
         {"finished virtual:0 4 failed", "finished virtual:1 4 failed"},
         "in use by another program"},
        {"primary:denied,legacy", UnitSource::Present, 4, {"finished virtual:1 4 refused"}, "no permission"},
        {"primary:denied,primary", UnitSource::Present, 4, {"finished virtual:1 0 ok"}, "no permission"},
        // A single download finds a primary device before a legacy one.
        {"legacy,primary", UnitSource::Selected, 0, {"finished virtual:1 0 ok"}, ""},
        {"legacy:serial=L", UnitSource::Selected, 4, {"finished virtual:0 4 refused"}, "is a legacy device"},
        // Present but never open to us: as a single download told it, no device it can use.
        {"primary:denied", UnitSource::Selected, 3, {"finished  3 failed"}, "no permission to open virtual:0"},
        {"primary:len=66", UnitSource::Selected, 4, {"finished virtual:0 4 failed"}, "outside 9 to 65"},
        {"other", UnitSource::Selected, 3, {}, "[no device]"},
    };
    for (const Case& c : cases) {
        Bench bench(c.devices);
        RunSetup setup;
        setup.source = c.source;
        EXPECT_EQ(bench.Run(setup), c.exitCode) << c.devices;
        for (const std::string& f : c.finished) EXPECT_TRUE(Has(bench.events.events, f)) << c.devices << ": " << f;
        EXPECT_EQ(bench.events.events.back(), "ended " + std::to_string(c.exitCode)) << c.devices;
        std::string all = bench.events.ended.reason == RunEndReason::NoDevice ? "[no device]" : "";
        for (const std::string& m : bench.events.messages) all += "|" + m;
        EXPECT_NE(all.find(c.message), std::string::npos) << c.devices << ": " << all;
        // A one-unit run names its unit once the device is open, before it ends.
        if (c.source == UnitSource::Selected && c.exitCode != 3 && !c.finished.empty()) {
            EXPECT_TRUE(Has(bench.events.events, "started " + c.finished[0].substr(9, 9))) << c.devices;
        }
    }
}

// A unit the release is not for is refused once open, before even the download
// command; the others go on. A legacy unit stays refused as one.
TEST(Run, AUnitTheReleaseIsNotForGetsNothing) {
    struct Case {
        std::vector<std::string> releaseDevices;
        UnitSource source;
        int exitCode;
        std::vector<std::string> finished;
        bool primaryWritten;
    };
    const Case cases[] = {
        {{"1d79:0120"},
         UnitSource::Present,
         4,
         {"finished virtual:0 4 refused", "finished virtual:1 4 refused"},
         false},
        {{"1d79:0120"}, UnitSource::Selected, 4, {"finished virtual:1 4 refused"}, false},
        {{"7545:1369", "0e8f:310d"}, UnitSource::Present, 4, {"finished virtual:1 0 ok"}, true},
    };
    for (const Case& c : cases) {
        Bench bench("legacy:serial=L,primary:serial=P");
        bench.info.version = "1.2.0";
        bench.info.devices = c.releaseDevices;
        RunSetup setup;
        setup.source = c.source;
        EXPECT_EQ(bench.Run(setup), c.exitCode) << c.releaseDevices[0];
        for (const std::string& f : c.finished) EXPECT_TRUE(Has(bench.events.events, f)) << c.releaseDevices[0] << f;
        EXPECT_EQ(bench.choice.virtualBackend->Model(1).CommandReceived(), c.primaryWritten) << c.releaseDevices[0];
        if (!c.primaryWritten) {
            EXPECT_TRUE(Has(bench.events.messages,
                            "virtual:1 (0e8f:310d) is not a device that release 1.2.0 is for "
                            "(it is for 1d79:0120); nothing was written"));
        }
        if (c.source == UnitSource::Present) {
            EXPECT_TRUE(Has(bench.events.messages,
                            "virtual:0 (1d79:0120) is a legacy device, which does not take this image; nothing was "
                            "written"));
        }
    }
}

TEST(Run, SelectorPicksItsDeviceOrNamesWhatIsAttached) {
    {
        Bench bench("primary:serial=A,primary:serial=B");
        RunSetup setup;
        setup.selector = kq308::DeviceSelector{kq308::DeviceSelector::By::Serial, "B"};
        EXPECT_EQ(bench.Run(setup), 0);
        EXPECT_TRUE(Has(bench.events.events, "finished virtual:1 0 ok"));
        EXPECT_EQ(bench.choice.virtualBackend->OpenCount(0), 0);
    }
    Bench bench("primary:serial=A");
    RunSetup setup;
    setup.selector = kq308::DeviceSelector{kq308::DeviceSelector::By::Serial, "Z"};
    EXPECT_EQ(bench.Run(setup), 3);
    EXPECT_EQ(bench.events.ended.reason, RunEndReason::NoMatch);
    ASSERT_TRUE(bench.events.ended.selector);
    EXPECT_EQ(bench.events.ended.selector->Describe(), "--serial Z");
    ASSERT_EQ(bench.events.ended.attached.size(), 1u);
    EXPECT_EQ(bench.events.ended.attached[0].info.path, "virtual:0");
}

// Before a unit's first report a stop ends it at once with the signal's code,
// however many stops come; once writing, the first stop is told and the
// transfer goes on, the second ends it after its current report.
TEST(Run, SignalWatch) {
    struct Case {
        const char* name;
        UnitSource source;
        int stops;
        bool whileTransferring;
        int exitCode;
        const char* word;
        const char* message;
        std::size_t warnings;
    };
    const Case cases[] = {
        // A station's first stop ends only the taking of new units: one taken, still
        // waiting for access, goes on to its own end; the second ends it.
        {"station: one stop waiting for access", UnitSource::Arriving, 1, false, 4, "failed", "no permission", 1},
        {"station: two stops waiting for access", UnitSource::Arriving, 2, false, 130, "stopped", "nothing was written",
         1},
        {"one stop waiting for access", UnitSource::Selected, 1, false, 130, "stopped", "nothing was written", 0},
        {"two stops waiting for access", UnitSource::Selected, 2, false, 130, "stopped", "nothing was written", 0},
        {"all: one stop waiting for access", UnitSource::Present, 1, false, 130, "stopped", "nothing was written", 0},
        {"one stop while writing", UnitSource::Selected, 1, true, 0, "ok", "", 1},
        {"two stops while writing", UnitSource::Selected, 2, true, 130, "stopped", "[partial image]", 1},
        {"all: two stops while writing", UnitSource::Present, 2, true, 130, "stopped", "[partial image]", 1},
    };
    for (const Case& c : cases) {
        // Denied for a while: the unit waits for access in 100 ms pauses.
        Bench bench(c.whileTransferring ? "primary" : "primary:denied");
        bench.stop.at = c.stops;
        bench.stop.whileTransferring = c.whileTransferring;
        // A station's stops come once it has taken its unit.
        bench.stop.afterStarted = c.source == UnitSource::Arriving;
        HeldSleeper sleeper(bench.time, bench.stop, c.whileTransferring ? 10 : 100);
        RunSetup setup;
        setup.source = c.source;
        setup.waitSeconds = 1;  // grants the open retry
        EXPECT_EQ(bench.Run(setup, &sleeper), c.exitCode) << c.name;
        ASSERT_EQ(bench.events.messages.size(), 1u) << c.name;
        EXPECT_NE(bench.events.messages[0].find(c.message), std::string::npos)
            << c.name << ": " << bench.events.messages[0];
        EXPECT_NE(bench.events.events[bench.events.events.size() - 2].find(c.word), std::string::npos) << c.name;
        EXPECT_EQ(bench.events.warnings.size(), c.warnings) << c.name;
        if (!c.whileTransferring) {
            EXPECT_EQ(bench.choice.virtualBackend->WriteCount(0), 0) << c.name;
        }
    }
}

// A plug is one appearance of a node: units of one serial number plugged
// together are each written, and a unit plugged again is written again.
TEST(Run, StationWritesEveryNodeOncePerPlug) {
    struct Case {
        const char* devices;
        int count;
        int writes[2];  // openings of device 0 and 1
    };
    const Case cases[] = {
        {"primary:serial=S,primary:serial=S", 2, {1, 1}},
        {"primary:serial=S,primary:serial=S:appear=30000", 2, {1, 1}},
        {"primary:serial=A:leave=300000:appear=400000", 2, {2, 0}},
        {"primary:location=1-1,primary:location=1-1", 2, {1, 1}},
    };
    for (const Case& c : cases) {
        Bench bench(c.devices);
        RunSetup setup;
        setup.source = UnitSource::Arriving;
        setup.count = c.count;
        EXPECT_EQ(bench.Run(setup), 0) << c.devices;
        const auto& backend = *bench.choice.virtualBackend;
        for (std::size_t i = 0; i < backend.DeviceCount(); ++i) {
            EXPECT_EQ(backend.OpenCount(i), c.writes[i]) << c.devices << " device " << i;
            for (const kq308::ProtocolModel& model : backend.Models(i))
                EXPECT_TRUE(model.Passed()) << c.devices << ": " << model.Summary();
        }
        EXPECT_EQ(bench.events.ended.ok, c.count) << c.devices;
    }
}

TEST(Run, MergeExitCodes) {
    struct Case {
        int a, b, merged;
    };
    // A signal's code outranks a failed unit's; otherwise the first failure stays.
    const Case cases[] = {{0, 0, 0}, {0, 4, 4}, {4, 0, 4}, {4, 130, 130}, {130, 4, 130}, {3, 4, 3}, {0, 143, 143}};
    for (const Case& c : cases) EXPECT_EQ(MergeExitCodes(c.a, c.b), c.merged) << c.a << " " << c.b;
}

// The record's seconds run from the opening of the unit, not from the wait
// for access; the record names the image by its SHA-256.
TEST(Run, RecordsOfEveryRun) {
    for (UnitSource source : {UnitSource::Selected, UnitSource::Present, UnitSource::Arriving}) {
        kq308::test::TempDir dir;
        Bench bench("primary:serial=S:location=1-2:denied=300");
        RunSetup setup;
        setup.source = source;
        setup.count = 1;
        setup.waitSeconds = 1;
        setup.logPath = dir.File("log.jsonl");
        setup.host = "bench-7";
        EXPECT_EQ(bench.Run(setup), 0);
        const auto records = kq308::test::JsonLines(kq308::test::ReadText(setup.logPath));
        ASSERT_EQ(records.size(), 1u);
        const nlohmann::json& r = records[0];
        EXPECT_EQ(r["path"], "virtual:0");
        EXPECT_EQ(r["serial"], "S");
        EXPECT_EQ(r["location"], "1-2");
        char checksum[8];
        std::snprintf(checksum, sizeof checksum, "%04X", static_cast<unsigned>(bench.info.checksum));
        EXPECT_EQ(r["checksum"], checksum);
        EXPECT_EQ(r["sha256"], bench.info.sha256);
        EXPECT_EQ(r["ok"], true);
        EXPECT_EQ(r["host"], "bench-7");
        EXPECT_EQ(r["sequence"], 1);
        // 2 ms after the command, 200 after the first data report, 10 after
        // each other. (A station's own waits run virtual time on as well.)
        if (source == UnitSource::Arriving)
            EXPECT_GE(r["seconds"].get<double>(), 20.672);
        else
            EXPECT_DOUBLE_EQ(r["seconds"].get<double>(), 20.672);
    }
}

// Records of one run count up from 1 and each has an id of its own: a
// random UUID (version 4, RFC 4122 variant).
TEST(Run, RecordsAreNumberedAndHaveIdsOfTheirOwn) {
    kq308::test::TempDir dir;
    Bench bench("primary:fail-write=1,primary:fail-write=1,primary:fail-write=1");
    RunSetup setup;
    setup.source = UnitSource::Present;
    setup.logPath = dir.File("log.jsonl");
    EXPECT_EQ(bench.Run(setup), 4);
    const auto records = kq308::test::JsonLines(kq308::test::ReadText(setup.logPath));
    ASSERT_EQ(records.size(), 3u);
    std::set<std::string> ids;
    const std::regex uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]["sequence"], i + 1);
        const std::string id = records[i]["record_id"];
        EXPECT_TRUE(std::regex_match(id, uuid4)) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 3u);
    std::set<std::string> many;
    for (int i = 0; i < 1000; ++i) many.insert(NewRecordId());
    EXPECT_EQ(many.size(), 1000u);
}

// The record from plain values, as every front end builds it: unknown texts
// are null, the checksum upper-case, the error only on failure.
TEST(Record, LineFromPlainValues) {
    RecordFacts facts;
    facts.time = "2026-01-31T12:00:00Z";
    facts.identity = {"0b6f3c1e-5d2a-4f7e-9c3b-8a1d2e4f6071", "", 7};
    facts.device.path = "/dev/hidraw3";
    facts.device.location = "1-2";
    facts.device.attributes.vendorId = 0x0e8f;
    facts.device.attributes.productId = 0x310d;
    facts.imageFile = "fw.hex";
    facts.imageChecksum = 0xcdb2;
    facts.imageSha256 = std::string(64, 'a');
    facts.ok = true;
    facts.error = "ignored when ok";
    facts.seconds = 20.672;
    EXPECT_EQ(RecordLine(facts),
              "{\"time\":\"2026-01-31T12:00:00Z\",\"record_id\":\"0b6f3c1e-5d2a-4f7e-9c3b-8a1d2e4f6071\",\"host\":null,"
              "\"sequence\":7,\"path\":\"/dev/hidraw3\",\"serial\":null,\"location\":\"1-2\",\"vendor_id\":\"0e8f\","
              "\"product_id\":\"310d\",\"image\":\"fw.hex\",\"checksum\":\"CDB2\",\"sha256\":\"" +
                  std::string(64, 'a') + "\",\"ok\":true,\"seconds\":20.672}\n");
    facts.ok = false;
    EXPECT_NE(RecordLine(facts).find(",\"ok\":false,\"seconds\":20.672,\"error\":\"ignored when ok\"}"),
              std::string::npos);
}

}  // namespace
