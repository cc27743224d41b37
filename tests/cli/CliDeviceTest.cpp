// kq308 list and kq308 download, run as a user runs them, on virtual devices.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunProcess.h"

namespace {

using Result = kq308::test::ProcessResult;
using kq308::test::ReadText;

// Per process: ctest runs several of these programs at once.
std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "kq308_cli_" + std::to_string(::getpid()) + "_" + name;
}

// deviceList null: KQ308_VIRTUAL_DEVICE unset.
Result Kq308(const char* deviceList, std::vector<std::string> args) {
    args.insert(args.begin(), KQ308_EXE);
    return kq308::test::RunProcess(
        args, {{"KQ308_VIRTUAL_DEVICE", deviceList ? std::optional<std::string>(deviceList) : std::nullopt}});
}

std::string Image() {
    static const std::string path = [] {
        std::string p = Temp("image.bin");
        std::mt19937 random(308);
        std::string bytes(16384, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        std::ofstream(p, std::ios::binary) << bytes;
        std::atexit([] { std::remove(Temp("image.bin").c_str()); });
        return p;
    }();
    return path;
}

std::vector<std::string> Args(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

int Lines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

}  // namespace

TEST(CliList, PlainAndJson) {
    Result plain = Kq308("other,legacy2,primary:len=65,primary:denied", {"list"});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out,
              "virtual:1  1d79:1338  legacy   output report length 9\n"
              "virtual:2  0e8f:310d  primary  output report length 65\n"
              "virtual:3  0e8f:310d  primary  output report length 9  cannot be opened: no permission to open "
              "virtual:3 (virtual device refuses access)\n");

    Result json = Kq308("primary,legacy", {"list", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"devices\":[{\"path\":\"virtual:0\",\"vendor_id\":\"0e8f\",\"product_id\":\"310d\",\"kind\":"
              "\"primary\",\"output_report_length\":9,\"input_report_length\":9,\"openable\":true,\"error\":null},"
              "{\"path\":\"virtual:1\",\"vendor_id\":\"1d79\",\"product_id\":\"0120\",\"kind\":\"legacy\","
              "\"output_report_length\":9,\"input_report_length\":9,\"openable\":true,\"error\":null}]}\n");

    Result none = Kq308("other", {"list", "--json"});
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_EQ(none.out, "{\"devices\":[]}\n");
    EXPECT_EQ(Lines(none.err), 1);
    EXPECT_NE(none.err.find("no supported device"), std::string::npos);
}

TEST(CliDownload, ExitCodesAndOneLineErrors) {
    struct Case {
        const char* deviceList;
        std::vector<std::string> args;
        int exitCode;
        const char* error;
    };
    const Case cases[] = {
        {"other", {}, 3, "no supported device found"},
        {"primary:denied", {}, 3, "no permission to open virtual:0"},
        {"legacy3", {}, 4, "virtual:0 (7545:1369) is a legacy device"},
        {"primary:denied,legacy", {}, 4, "passed over: no permission to open virtual:0"},
        {"primary:fail-write=0", {}, 4, "download to virtual:0 failed: writing the download command failed"},
        {"primary:fail-write=3", {}, 4, "writing data report 2 of 2048 failed"},
        {"primary:unplug=2", {}, 4, "unplugged"},
        {"primary:len=66", {}, 4, "outside 9 to 65"},
        {"primery", {}, 2, "KQ308_VIRTUAL_DEVICE: unknown virtual device"},
        {"primary", {"--wait", "-1"}, 2, ""},
    };
    for (const Case& c : cases) {
        Result r = Kq308(c.deviceList, Args({"download", Image()}, c.args));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.deviceList << ": " << r.err;
        if (*c.error) {
            EXPECT_EQ(Lines(r.err), 1) << c.deviceList << ": " << r.err;
            EXPECT_NE(r.err.find(c.error), std::string::npos) << c.deviceList << ": " << r.err;
        }
    }
    Result missing = Kq308("primary", {"download", Temp("does-not-exist.bin")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(Lines(missing.err), 1);
}

TEST(CliDownload, JsonLinesOnFailure) {
    Result r = Kq308("primary:fail-write=5", {"download", Image(), "--json"});
    EXPECT_EQ(r.exitCode, 4);
    std::istringstream lines(r.out);
    std::vector<std::string> events;
    for (std::string line; std::getline(lines, line);) {
        ASSERT_EQ(line.front(), '{') << line;
        ASSERT_EQ(line.back(), '}') << line;
        events.push_back(line);
    }
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].rfind("{\"event\":\"image\",", 0), 0u) << events[0];
    EXPECT_EQ(events[1],
              "{\"event\":\"device\",\"path\":\"virtual:0\",\"vendor_id\":\"0e8f\",\"product_id\":\"310d\","
              "\"kind\":\"primary\",\"output_report_length\":9}");
    EXPECT_EQ(events.back().rfind("{\"event\":\"result\",\"ok\":false,\"exit_code\":4,\"path\":\"virtual:0\","
                                  "\"error\":\"download to virtual:0 failed: ",
                                  0),
              0u)
        << events.back();
}

TEST(CliDownload, WaitsForADeviceAboutToAppear) {
    Result late = Kq308("primary:appear=400:fail-write=1", {"download", Image(), "--wait", "5"});
    EXPECT_EQ(late.exitCode, 4) << late.err;  // found: it got as far as the injected failure
    EXPECT_NE(late.out.find("Waiting up to 5.0 s"), std::string::npos) << late.out;

    Result tooLate = Kq308("primary:appear=3000", {"download", Image(), "--wait", "0.3"});
    EXPECT_EQ(tooLate.exitCode, 3);
}

// A whole transfer with real pacing (about 21 s): what the virtual device
// received must be the file.
TEST(CliRealPacing, SimulateOutReceivesTheWholeImage) {
    const std::string received = Temp("received.bin");
    std::remove(received.c_str());
    Result r = Kq308(nullptr, {"download", Image(), "--simulate-out", received});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadText(received), ReadText(Image()));
    std::remove(received.c_str());
    EXPECT_NE(r.out.find("Device: virtual:0 (0e8f:310d, primary, output report length 9)"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Progress: 50%"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Download successful: 16384 bytes to virtual:0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no violations"), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(CliRealPacing, JsonSuccess) {
    Result r = Kq308("primary:len=65", {"download", Image(), "--simulate", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> events;
    for (std::string line; std::getline(lines, line);) events.push_back(line);
    ASSERT_GE(events.size(), 4u);
    EXPECT_NE(events[1].find("\"output_report_length\":65"), std::string::npos) << events[1];
    int last = -1;
    for (std::size_t i = 2; i + 1 < events.size(); ++i) {
        int progress = -1;
        ASSERT_EQ(std::sscanf(events[i].c_str(), "{\"event\":\"progress\",\"progress\":%d,", &progress), 1) << events[i];
        EXPECT_GT(progress, last);
        last = progress;
    }
    EXPECT_EQ(last, 10000);
    char checksum[8];
    unsigned sum = 0;
    for (unsigned char c : ReadText(Image())) sum += c;
    std::snprintf(checksum, sizeof checksum, "%04X", sum & 0xFFFF);
    EXPECT_EQ(events.back().rfind("{\"event\":\"result\",\"ok\":true,\"exit_code\":0,\"path\":\"virtual:0\",\"seconds\":2", 0), 0u)
        << events.back();
    EXPECT_NE(events.back().find(std::string(",\"virtual_device\":{\"complete\":true,\"checksum\":\"") + checksum +
                                 "\",\"violations\":0}}"),
              std::string::npos)
        << events.back();
}
