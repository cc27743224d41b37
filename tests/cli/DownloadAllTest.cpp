// kq308 download --all, run as a user runs it, on virtual devices.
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

// Three primary devices and a legacy one, the second failing at data report
// 500: the others finish, each told by path and serial.
TEST(CliRealPacing, AllAtOnce) {
    Result r = Kq308("primary:serial=A:len=65,primary:serial=B:fail-write=501,legacy:serial=L,primary",
                     "download " + Image() + " --all --json");
    EXPECT_EQ(r.exitCode, 4) << r.err;
    std::map<std::string, nlohmann::json> results;
    std::map<std::string, int> progress;
    nlohmann::json last;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        last = nlohmann::json::parse(line);
        if (last["event"] == "result") results[last["path"]] = last;
        if (last["event"] == "progress") {
            // At most one event per whole percent, rising; how many depends on
            // how often a loaded machine lets the reporter look.
            const int whole = last["progress"].get<int>() / 100;
            EXPECT_GT(whole, progress.contains(last["path"]) ? progress[last["path"]] : -1) << line;
            progress[last["path"]] = whole;
            EXPECT_TRUE(last.contains("serial")) << line;
        }
    }
    EXPECT_EQ(last, nlohmann::json::parse(R"({"event":"summary","ok":2,"failed":2,"exit_code":4})"));
    ASSERT_EQ(results.size(), 4u) << r.out;
    const std::string checksum = Kq308(nullptr, "checksum " + Image()).out.substr(0, 4);
    for (const char* ok : {"virtual:0", "virtual:3"}) {
        const nlohmann::json& result = results[ok];
        EXPECT_EQ(result["ok"], true) << result;
        EXPECT_EQ(result["virtual_device"]["complete"], true) << result;
        EXPECT_EQ(result["virtual_device"]["checksum"], checksum) << result;
        EXPECT_EQ(result["virtual_device"]["violations"], 0) << result;
        EXPECT_TRUE(progress.contains(ok)) << "progress shown";
    }
    EXPECT_EQ(results["virtual:0"]["serial"], "A");
    EXPECT_EQ(results["virtual:3"]["serial"], nullptr);
    EXPECT_NE(results["virtual:1"]["error"].get<std::string>().find("writing data report 500 of 2048 failed"),
              std::string::npos);
    EXPECT_LT(results["virtual:1"]["seconds"].get<double>(), results["virtual:3"]["seconds"].get<double>());
    // The failed unit's last progress is what it was sent (500 of 2048 reports), never 100 %.
    EXPECT_LE(progress["virtual:1"], 24) << r.out;
    EXPECT_NE(results["virtual:2"]["error"].get<std::string>().find("legacy device"), std::string::npos);
    EXPECT_EQ(Lines(r.err), 2) << r.err;  // the two failures, one line each

    // Plain lines: the table names every unit.
    Result plain = Kq308("primary:serial=A:fail-write=2,legacy:serial=L", "download " + Image() + " --all");
    EXPECT_EQ(plain.exitCode, 4);
    EXPECT_NE(plain.out.find("virtual:0  A       failed "), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("virtual:1  L       refused"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("0 ok, 2 failed\n"), std::string::npos) << plain.out;
}

// A refused unit never began a transfer: it has no progress line, plain or
// JSON; the primary unit beside it has.
TEST(CliDownload, AllRefusedUnitsShowNoProgress) {
    // The primary unit runs for some 3 s, so even a loaded machine's reporter
    // looks at it at least once; at which percent depends on that machine.
    const char* devices = "legacy:serial=L1,legacy3:serial=L2,legacy2,primary:serial=A:fail-write=300";
    Result plain = Kq308(devices, "download " + Image() + " --all");
    EXPECT_EQ(plain.exitCode, 4) << plain.err;
    EXPECT_NE(plain.out.find("Progress: virtual:3 (serial A) "), std::string::npos) << plain.out;
    for (const char* refused : {"Progress: virtual:0 ", "Progress: virtual:1 ", "Progress: virtual:2 "})
        EXPECT_EQ(plain.out.find(refused), std::string::npos) << plain.out;

    Result json = Kq308(devices, "download " + Image() + " --all --json");
    EXPECT_EQ(json.exitCode, 4) << json.err;
    std::istringstream lines(json.out);
    std::map<std::string, int> progress;
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json event = nlohmann::json::parse(line);
        if (event["event"] == "progress") ++progress[event["path"]];
    }
    EXPECT_EQ(progress.size(), 1u) << json.out;
    EXPECT_GT(progress["virtual:3"], 0) << json.out;
}

TEST(CliDownload, AllWithoutDevices) {
    Result none = Kq308("other", "download " + Image() + " --all --json");
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_NE(none.out.find("\"event\":\"summary\",\"ok\":0,\"failed\":0,\"exit_code\":3"), std::string::npos)
        << none.out;
    // --wait waits for the first unit, then takes what is there; a unit just
    // plugged in that refuses access for a moment (udev's rule) is tried again.
    Result late = Kq308("primary:appear=300:fail-write=1,primary:appear=300:denied=200:fail-write=1",
                        "download " + Image() + " --all --wait 5");
    EXPECT_EQ(late.exitCode, 4) << late.err;
    EXPECT_NE(late.out.find("0 ok, 2 failed"), std::string::npos) << late.out;
    EXPECT_EQ(late.err.find("permission"), std::string::npos) << late.err;
    Result usage = Kq308("primary", "download " + Image() + " --all --serial A");
    EXPECT_EQ(usage.exitCode, 2);
}
