// What download, download --all and station share: the record of each unit,
// the refusal of a wrong image, and exactly one ending for every run.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "image/Image.h"
#include "image/Sha256.h"
#include "tests/cli/Kq308Process.h"
#include "tests/support/JsonLines.h"
#include "tests/support/ReadFile.h"

using namespace kq308::test;

namespace {

std::string ImageSha256() {
    const std::string bytes = ReadText(Image());
    return kq308::Sha256Hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string ImageChecksum() {
    return Kq308(nullptr, "checksum " + Image()).out.substr(0, 4);
}

// The three runs, each ending quickly: the unit's first data report fails.
const char* const kRuns[] = {"download", "download --all", "station --count 1"};

// "download --all" and "--json" make "download IMAGE --all --json".
std::string Args(const std::string& run, const std::string& options) {
    const std::size_t space = run.find(' ');
    return run.substr(0, space) + " " + Image() + (space == std::string::npos ? "" : run.substr(space)) + " " + options;
}

}  // namespace

TEST(CliRecords, EveryRunLogsItsUnitsWithTheImagesSha256) {
    for (const char* run : kRuns) {
        const std::string log = Temp("records.jsonl");
        std::remove(log.c_str());
        Result r = Kq308("primary:serial=S:location=1-2:fail-write=1", Args(run, "--log " + log));
        EXPECT_EQ(r.exitCode, 4) << run << ": " << r.err;
        const auto records = JsonLines(ReadText(log));
        ASSERT_EQ(records.size(), 1u) << run;
        const nlohmann::json& record = records[0];
        EXPECT_EQ(record["path"], "virtual:0") << run;
        EXPECT_EQ(record["serial"], "S") << run;
        EXPECT_EQ(record["location"], "1-2") << run;
        EXPECT_EQ(record["checksum"], ImageChecksum()) << run;
        EXPECT_EQ(record["sha256"], ImageSha256()) << run;
        EXPECT_EQ(record["ok"], false) << run;
        EXPECT_NE(record["error"].get<std::string>().find("writing data report 0 of 2048 failed"), std::string::npos)
            << run;
        std::remove(log.c_str());
    }
}

// A wrong file never reaches a unit: refused before any device is touched,
// by checksum or SHA-256, in any case, on every run.
TEST(CliRecords, ExpectRefusesAnyOtherImage) {
    std::string upper = ImageSha256();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string lowerChecksum = ImageChecksum();
    for (char& c : lowerChecksum) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Case {
        std::string expect;
        int exitCode;  // 4: taken, and the unit's first report failed
        const char* says;
    };
    const Case cases[] = {
        {ImageChecksum(), 4, ""},
        {lowerChecksum, 4, ""},
        {upper, 4, ""},
        {"0000", 1, "the image's checksum is "},
        {std::string(64, 'a'), 1, "the image's SHA-256 is "},
        {"12345", 2, "checksum (4 hex digits) or its SHA-256 (64 hex digits)"},
        {"xyzw", 2, "not \"xyzw\""},
    };
    for (const char* run : kRuns) {
        const std::string command(run);
        for (const Case& c : cases) {
            const std::string args = Args(run, "--json --expect " + c.expect);
            Result r = Kq308("primary:fail-write=1", args);
            EXPECT_EQ(r.exitCode, c.exitCode) << args << ": " << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << args << ": " << r.err;
            if (c.exitCode != 1) continue;
            EXPECT_EQ(Lines(r.err), 1) << r.err;
            EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;  // both values named
            EXPECT_EQ(r.out.find("\"event\":\"device\""), std::string::npos) << args << ": " << r.out;
            const auto events = JsonLines(r.out);
            ASSERT_FALSE(events.empty()) << args;
            EXPECT_EQ(events.back()["event"], command == "download" ? "result" : "summary") << args;
        }
    }
}

// Every --all and station run ends with exactly one summary, every single
// download with exactly one result, however it ends.
TEST(CliRecords, EveryRunEndsOnce) {
    struct Case {
        const char* devices;
        std::string args;
        int exitCode;
    };
    const std::string missing = Temp("no-such-image.bin");
    const Case cases[] = {
        {"primary", "station " + missing + " --json", 1},
        {"primary", "station " + Image() + " --json --log " + Temp("no-such-dir") + "/log.jsonl", 5},
        {"bogus", "station " + Image() + " --json", 2},
        {"bogus", "download " + Image() + " --all --json", 2},
        {"", "download " + Image() + " --all --json", 3},
        // No unit could be opened: nothing written, as a single download tells it.
        {"primary:denied,primary:busy", "download " + Image() + " --all --json", 3},
        {"bogus", "download " + Image() + " --json", 2},
        {"", "download " + Image() + " --json", 3},
        // Units of one serial number: each is written (and each fails here).
        {"primary:serial=S:fail-write=1,primary:serial=S:fail-write=1", "station " + Image() + " --json --count 2", 4},
    };
    for (const Case& c : cases) {
        Result r = Kq308(c.devices, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << ": " << r.err;
        const auto events = JsonLines(r.out);
        const bool single = c.args.rfind("download", 0) == 0 && c.args.find("--all") == std::string::npos;
        int results = 0, summaries = 0;
        for (const auto& e : events) {
            results += e["event"] == "result";
            summaries += e["event"] == "summary";
        }
        ASSERT_FALSE(events.empty()) << c.args;
        EXPECT_EQ(events.back()["event"], single ? "result" : "summary") << c.args;
        EXPECT_EQ(summaries, single ? 0 : 1) << c.args;
        EXPECT_EQ(events.back()["exit_code"], c.exitCode) << c.args;
        if (c.exitCode == 4) {
            EXPECT_EQ(results, 2) << c.args;
        }
    }

    // Stopped while waiting for a device: the result, then the summary.
    SignalRun waiting = RunWithSignals("primary:appear=60000", "download " + Image() + " --all --json --wait 60",
                                       Contains("\"event\":\"waiting\""), {SIGINT});
    ASSERT_TRUE(WIFEXITED(waiting.status));
    EXPECT_EQ(WEXITSTATUS(waiting.status), 130);
    ASSERT_GE(waiting.events.size(), 2u);
    const nlohmann::json result = nlohmann::json::parse(waiting.events[waiting.events.size() - 2]);
    EXPECT_EQ(result["event"], "result");
    EXPECT_EQ(result["signal"], "SIGINT");
    EXPECT_EQ(waiting.events.back(), "{\"event\":\"summary\",\"ok\":0,\"failed\":0,\"exit_code\":130}\n");
}

// A log at the file size limit loses its record, told on stderr, but never
// ends the run (as SIGXFSZ would): the transfer's own result stands.
TEST(CliRecords, FileSizeLimitLosesTheRecordNotTheRun) {
    for (const char* run : kRuns) {
        const std::string log = Temp("limit.jsonl");
        const std::string full = std::string(1023, 'x') + "\n";  // ulimit -f 2: 1024 bytes
        std::ofstream(log, std::ios::binary) << full;
        const std::string command = "ulimit -f 2; exec " + std::string(Kq308Exe()) + " " + Args(run, "--log " + log);
        const Result r = RunProcess({"/bin/sh", "-c", command}, {{"KQ308_VIRTUAL_DEVICE", "primary:fail-write=3"}});
        EXPECT_EQ(r.exitCode, 4) << run << ": " << r.err;
        EXPECT_NE(r.err.find("the log lost the record of virtual:0: "), std::string::npos) << run << ": " << r.err;
        EXPECT_NE(r.err.find("writing data report 2 of 2048 failed"), std::string::npos) << run << ": " << r.err;
        EXPECT_EQ(ReadText(log), full) << run;
        std::remove(log.c_str());
    }
}

// Under a small address space threads cannot be started: the units fail,
// and the run still ends once. (Limits where kq308 cannot start at all
// print nothing and are passed over.)
TEST(CliRecords, EveryRunEndsOnceWithoutThreads) {
    for (const char* run : kRuns) {
        for (int limit = 4000; limit <= 12000; limit += 2000) {
            const std::string command =
                "ulimit -v " + std::to_string(limit) + "; exec " + Kq308Exe() + " " + Args(run, "--json");
            const Result r = RunProcess({"/bin/sh", "-c", command}, {{"KQ308_VIRTUAL_DEVICE", "primary,primary"}});
            if (r.out.empty()) continue;
            const auto events = JsonLines(r.out);
            int endings = 0;
            for (const auto& e : events)
                endings += e["event"] == (std::string(run) == "download" ? "result" : "summary");
            EXPECT_EQ(endings, 1) << command << ": " << r.out << r.err;
            EXPECT_EQ(events.back()["exit_code"], r.exitCode) << command;
        }
    }
}

// Stops while a unit waits for access (nothing written yet) end it at once:
// the signal's code and "nothing was written", not a permission failure.
TEST(CliRecords, StopsWhileWaitingForAccess) {
    for (const char* run : {"download", "download --all"}) {
        const std::string command(run);
        const std::string args = "download " + Image() + (command == "download" ? "" : " --all") + " --json --wait 5";
        SignalRun r = RunWithSignals("primary:denied", args, Contains("\"event\":\"image\""), {SIGINT, SIGINT});
        ASSERT_TRUE(WIFEXITED(r.status)) << run;
        EXPECT_EQ(WEXITSTATUS(r.status), 130) << run << ": " << r.err;
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << run << ": " << r.err;
        EXPECT_EQ(r.err.find("permission"), std::string::npos) << run << ": " << r.err;
        EXPECT_EQ(r.err.find("without valid firmware"), std::string::npos) << run << ": " << r.err;
    }
}

// What a failed transfer's virtual device received, saved as Intel HEX for a
// HEX name, as convert writes it.
TEST(CliRecords, SimulateOutWritesIntelHexForAHexName) {
    for (const char* name : {"received.hex", "received.IHEX"}) {
        const std::string out = Temp(name);
        std::remove(out.c_str());
        Result r = Kq308("primary:fail-write=5", "download " + Image() + " --simulate-out " + out);
        EXPECT_EQ(r.exitCode, 4) << r.err;
        const std::string text = ReadText(out);
        ASSERT_FALSE(text.empty()) << name;
        EXPECT_EQ(text.front(), ':') << name;
        EXPECT_NE(text.find(":00000001FF"), std::string::npos) << name;
        EXPECT_EQ(Kq308(nullptr, "checksum " + out).exitCode, 0) << name;
        std::remove(out.c_str());
    }
}

TEST(CliRecords, HelpSaysWhatIsTrue) {
    const Result download = Kq308(nullptr, "download --help");
    EXPECT_EQ(download.out.find("to a virtual primary device"), std::string::npos) << download.out;
    EXPECT_NE(download.out.find("KQ308_VIRTUAL_DEVICE"), std::string::npos) << download.out;
    EXPECT_NE(download.out.find("--expect"), std::string::npos) << download.out;
    EXPECT_NE(download.out.find("--log"), std::string::npos) << download.out;
    const Result top = Kq308(nullptr, "--help");
    EXPECT_NE(top.out.find(".hex or .ihex"), std::string::npos) << top.out;
}
