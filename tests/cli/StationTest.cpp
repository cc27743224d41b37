// kq308 station, run as a line runs it, on virtual devices.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cli/Kq308Process.h"
#include "tests/support/JsonLines.h"
#include "tests/support/ReadFile.h"

using namespace kq308::test;

// Units come, go and come back: each plug is written once, the log holds a
// line per unit, and --count ends the station.
TEST(CliStation, OncePerPlugWithItsLog) {
    const std::string log = Temp("station.jsonl");
    std::remove(log.c_str());
    std::ofstream(log) << "{\"earlier\":true}\n";  // appended to, never replaced
    Result r = Kq308(
        "primary:serial=A:unplug=30:leave=800:appear=1200:leave=2000,"
        "primary:location=2-1:appear=300:unplug=20:leave=1500,legacy:serial=L:appear=400,"
        "primary:serial=A:appear=2500:fail-write=3,primary:serial=Z:appear=600000,"
        "primary:serial=P:appear=3000:denied=300:fail-write=3",
        "station " + Image() + " --json --count 6 --log " + log);
    EXPECT_EQ(r.exitCode, 4) << r.err;
    const std::vector<nlohmann::json> events = JsonLines(r.out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), nlohmann::json::parse(R"({"event":"summary","ok":0,"failed":6,"exit_code":4})"));
    for (const nlohmann::json& event : events)
        EXPECT_FALSE(event["event"] == "progress" && event["path"] == "virtual:2") << event;  // the legacy unit

    std::vector<nlohmann::json> records = JsonLines(ReadText(log));
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[0], nlohmann::json::parse(R"({"earlier":true})"));
    records.erase(records.begin());
    std::map<std::string, int> perPath;
    const std::string checksum = Kq308(nullptr, "checksum " + Image()).out.substr(0, 4);
    for (const nlohmann::json& record : records) {
        ++perPath[record["path"]];
        EXPECT_EQ(record["ok"], false);
        EXPECT_EQ(record["image"], Image());
        EXPECT_EQ(record["checksum"], checksum);
        EXPECT_EQ(record["time"].get<std::string>().size(), 20u) << record;  // 2026-01-02T03:04:05Z
        EXPECT_EQ(record["time"].get<std::string>().back(), 'Z');
        EXPECT_TRUE(record["error"].is_string());
        EXPECT_TRUE(record["seconds"].is_number());
    }
    // virtual:0 twice (two plugs), the legacy unit once though it stays; the count ends the station before
    // the last unit comes.
    EXPECT_EQ(perPath, (std::map<std::string, int>{
                           {"virtual:0", 2}, {"virtual:1", 1}, {"virtual:2", 1}, {"virtual:3", 1}, {"virtual:5", 1}}));
    for (const nlohmann::json& record : records) {
        if (record["path"] == "virtual:1") {
            EXPECT_EQ(record["serial"], nullptr);
            EXPECT_EQ(record["location"], "2-1");
            EXPECT_EQ(record["vendor_id"], "0e8f");
            EXPECT_EQ(record["product_id"], "310d");
        }
        if (record["path"] == "virtual:2") {
            EXPECT_NE(record["error"].get<std::string>().find("legacy device"), std::string::npos);
        }
        // Refused for its first 300 ms, as before udev gives access: taken once it may be opened.
        if (record["path"] == "virtual:5") {
            EXPECT_NE(record["error"].get<std::string>().find("writing data report 2 of 2048 failed"),
                      std::string::npos)
                << record;
        }
    }
    std::remove(log.c_str());

    Result badLog = Kq308("primary", "station " + Image() + " --log " + Temp("no-such-dir") + "/log.jsonl");
    EXPECT_EQ(badLog.exitCode, 5);
    EXPECT_EQ(Lines(badLog.err), 1) << badLog.err;
    EXPECT_EQ(Kq308("primary", "station " + Image() + " --count 0").exitCode, 2);
}

TEST(CliSignals, StationStopsWaitingAtTheFirstSignal) {
    SignalRun idle = RunWithSignals("primary:appear=20000", "station " + Image() + " --json",
                                    Contains("\"event\":\"waiting\""), {SIGINT});
    ASSERT_TRUE(WIFEXITED(idle.status));
    EXPECT_EQ(WEXITSTATUS(idle.status), 0) << idle.err;
    ASSERT_FALSE(idle.events.empty());
    EXPECT_EQ(idle.events.back(), "{\"event\":\"summary\",\"ok\":0,\"failed\":0,\"exit_code\":0}\n");

    // Two signals during a transfer: it stops after its current report.
    SignalRun cut =
        RunWithSignals("primary:serial=A", "station " + Image() + " --json", PercentReached(2.0), {SIGINT, SIGINT});
    ASSERT_TRUE(WIFEXITED(cut.status));
    EXPECT_EQ(WEXITSTATUS(cut.status), 130) << cut.err;
    ASSERT_GE(cut.events.size(), 2u);
    const nlohmann::json result = nlohmann::json::parse(cut.events[cut.events.size() - 2]);
    EXPECT_EQ(result["event"], "result");
    EXPECT_EQ(result["signal"], "SIGINT");
    EXPECT_EQ(result["partial_image"], true);
    EXPECT_NE(cut.err.find("no new units are taken"), std::string::npos) << cut.err;
}

// One signal during a transfer: no new unit is taken, the one in progress ends whole.
TEST(CliRealPacing, StationSignalOneLetsTheTransferFinish) {
    const std::string log = Temp("station-ok.jsonl");
    std::remove(log.c_str());
    SignalRun run = RunWithSignals("primary:serial=A:location=1-4,primary:serial=B:appear=15000",
                                   "station " + Image() + " --json --log " + log, PercentReached(1.0), {SIGINT});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    const std::vector<nlohmann::json> records = JsonLines(ReadText(log));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["serial"], "A");
    EXPECT_EQ(records[0]["location"], "1-4");
    EXPECT_EQ(records[0]["ok"], true);
    EXPECT_FALSE(records[0].contains("error"));
    EXPECT_GT(records[0]["seconds"].get<double>(), 20.0);  // 2048 pauses of at least 10 ms
    EXPECT_EQ(run.events.back(), "{\"event\":\"summary\",\"ok\":1,\"failed\":0,\"exit_code\":0}\n");
    std::remove(log.c_str());
}
