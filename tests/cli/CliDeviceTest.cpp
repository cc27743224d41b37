// kq308 list and kq308 download, run as a user runs them, on virtual devices.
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

#include "tests/support/RunProcess.h"

namespace {

using Result = kq308::test::ProcessResult;
using kq308::test::ReadText;

// Per process: ctest runs several of these programs at once.
std::string Temp(const std::string& name) {
    // The same name gives the same path throughout one process, so a test can name a file again
    // instead of keeping the path, and two tests that share a name would share the file.
    return ::testing::TempDir() + "kq308_cli_" + std::to_string(::getpid()) + "_" + name;
}

// deviceList null: KQ308_VIRTUAL_DEVICE unset. No shell: the arguments reach
// kq308 as given.
Result Kq308(const char* deviceList, std::vector<std::string> args) {
    // args is taken by value, so putting the program in front leaves the caller's list alone.
    args.insert(args.begin(), KQ308_EXE);
    // Null and "" differ here: null becomes nullopt, while "" sets the variable to an empty text.
    // The cases with "" rely on this to get a run with no device attached.
    return kq308::test::RunProcess(
        args, {{"KQ308_VIRTUAL_DEVICE", deviceList ? std::optional<std::string>(deviceList) : std::nullopt}});
}

// The same with the arguments written as one line, split at blanks.
Result Kq308(const char* deviceList, const std::string& args) {
    std::vector<std::string> words;
    // Runs of blanks count as one and an empty line gives no words, so callers may append an empty
    // option text. A file name that holds a blank or a newline would be torn apart here; such
    // names need the overload that takes a vector.
    std::istringstream in(args);
    for (std::string word; in >> word;) words.push_back(word);
    return Kq308(deviceList, std::move(words));
}

// The firmware file that the tests share: 16384 bytes, sent as 2048 data reports of 8 bytes each.
// The static is initialised at the first call, so the file is written once per process and later
// calls only return its path.
std::string Image() {
    static const std::string path = [] {
        std::string p = Temp("image.bin");
        // With a fixed seed the standard prescribes the generator's sequence, so each run of the
        // tests sends the same bytes.
        std::mt19937 random(308);
        std::string bytes(16384, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before kq308 is started on it.
        std::ofstream(p, std::ios::binary) << bytes;
        // The handler captures nothing, as atexit takes a plain function, and so builds the path
        // again. The child forked in RunWithSignals leaves through exec or _exit, which do not run
        // it, so the image outlives that child.
        std::atexit([] { std::remove(Temp("image.bin").c_str()); });
        return p;
    }();
    return path;
}

// Counts newline characters, not pieces of text: a last line without its newline is not counted.
// An expected count of 1 therefore also asks that the message ends its line.
int Lines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

}  // namespace

// Pins the text and the JSON of the list command. Fields without a value appear as "-" in the text
// and as null in the JSON.
TEST(CliList, PlainAndJson) {
    struct Case {
        const char* name;
        const char* deviceList;
        const char* args;
        int exitCode;
        std::string out;
        bool whole;         // out is all of standard output, else a part of it
        const char* error;  // the one line on stderr; null: stderr stays empty
    };
    // The number in a path is the device's place in the list, unsupported ones included: in the
    // first case "other" takes virtual:0 without being shown, so the output begins at virtual:1. A
    // denied device is still listed, and the exit code stays 0 because others can be opened. With
    // nothing supported the JSON is an empty array, still valid, and the exit code is 3.
    const Case cases[] = {
        {"plain",
         "other,legacy2:location=3-1,primary:len=65:serial=KQ-0001:location=1-2.3,primary:denied:serial=KQ-0002",
         "list", 0,
         "virtual:1  1d79:1338  legacy   output report length 9  serial -  location 3-1\n"
         "virtual:2  0e8f:310d  primary  output report length 65  serial KQ-0001  location 1-2.3\n"
         "virtual:3  0e8f:310d  primary  output report length 9  serial KQ-0002  location -  cannot be opened: "
         "no permission to open virtual:3 (virtual device refuses access)\n",
         true, nullptr},
        {"json", "primary:serial=KQ-0001:location=1-2.3,legacy", "list --json", 0,
         "{\"devices\":[{\"path\":\"virtual:0\",\"vendor_id\":\"0e8f\",\"product_id\":\"310d\",\"kind\":"
         "\"primary\",\"output_report_length\":9,\"input_report_length\":9,\"serial\":\"KQ-0001\","
         "\"location\":\"1-2.3\",\"openable\":true,\"error\":null},"
         "{\"path\":\"virtual:1\",\"vendor_id\":\"1d79\",\"product_id\":\"0120\",\"kind\":\"legacy\","
         "\"output_report_length\":9,\"input_report_length\":9,\"serial\":null,\"location\":null,"
         "\"openable\":true,\"error\":null}]}\n",
         true, nullptr},
        // A serial number with a terminal control sequence is shown, not obeyed.
        {"control sequence in a serial", "primary:serial=A\x1b[2J\x07", "list", 0, "serial A\\x1b[2J\\x07  location -",
         false, nullptr},
        {"no supported device", "other", "list --json", 3, "{\"devices\":[]}\n", true, "no supported device"},
    };
    for (const Case& c : cases) {
        // Adds the case's name to each failure message inside this pass of the loop.
        SCOPED_TRACE(c.name);
        Result r = Kq308(c.deviceList, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.whole) {
            EXPECT_EQ(r.out, c.out);
        } else {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        }
        // Standard error is checked in both directions: one line with the expected text, or
        // nothing at all.
        if (c.error) {
            EXPECT_EQ(Lines(r.err), 1) << r.err;
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

// Tells the exit codes apart by cause: 2 for wrong arguments or a malformed device list, 3 when no
// device can be used, 4 when a device was found but refused or failed, and 1 for an unreadable
// image.
TEST(CliDownload, ExitCodesAndOneLineErrors) {
    struct Case {
        const char* deviceList;
        const char* args;
        int exitCode;
        const char* error;
    };
    // fail-write counts writes from 0, and write 0 is the download command. Data reports are
    // counted from 0 too, so write n carries report n - 1: fail-write=3 lets the command and
    // reports 0 and 1 through and fails at report 2. In "primary:denied,legacy" the legacy device
    // can be opened, so the code is 4 instead of 3, and the message still names the primary device
    // that was passed over.
    const Case cases[] = {
        {"other", "", 3, "no supported device found"},
        {"primary:denied", "", 3, "no permission to open virtual:0"},
        {"legacy3", "", 4, "virtual:0 (7545:1369) is a legacy device"},
        {"primary:denied,legacy", "", 4, "passed over: no permission to open virtual:0"},
        {"primary:fail-write=0", "", 4, "download to virtual:0 failed: writing the download command failed"},
        {"primary:fail-write=3", "", 4, "writing data report 2 of 2048 failed"},
        {"primary:unplug=2", "", 4, "unplugged"},
        {"primary:len=66", "", 4, "outside 9 to 65"},
        {"primery", "", 2, "KQ308_VIRTUAL_DEVICE: unknown virtual device"},
        {"primary:busy", "", 3, "virtual:0 is in use by another program"},
        {"primary:long-path", "", 3, "the device path is 300 characters long"},
        {"", "", 3, "no supported device found"},
        {"", "--simulate", 3, "no supported device found"},
        {"primary", "--wait -1", 2, "kq308: download: --wait: expected a number of seconds"},
        {"primary", "--wait nan", 2, "kq308: download: --wait: expected a number of seconds"},
        {"primary", "--wait inf", 2, "kq308: download: --wait: expected a number of seconds"},
    };
    for (const Case& c : cases) {
        // c.args may be empty; the blank left at the end disappears when the line is split.
        Result r = Kq308(c.deviceList, "download " + Image() + " " + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.deviceList << ": " << r.err;
        if (*c.error) {
            EXPECT_EQ(Lines(r.err), 1) << c.deviceList << ": " << r.err;
            EXPECT_NE(r.err.find(c.error), std::string::npos) << c.deviceList << ": " << r.err;
        }
    }
    // The device is in order here, so exit code 1 can come only from the image file.
    Result missing = Kq308("primary", "download " + Temp("does-not-exist.bin"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(Lines(missing.err), 1);
}

// Checks the order of the events for a transfer that breaks off: image, device, then the result
// last. They are compared as raw text, so the order of the keys is pinned as well.
TEST(CliDownload, JsonLinesOnFailure) {
    Result r = Kq308("primary:fail-write=5:serial=S", "download " + Image() + " --json");
    EXPECT_EQ(r.exitCode, 4);
    std::istringstream lines(r.out);
    std::vector<std::string> events;
    for (std::string line; std::getline(lines, line);) {
        ASSERT_EQ(line.front(), '{') << line;
        ASSERT_EQ(line.back(), '}') << line;
        events.push_back(line);
    }
    // The checks below read events 0 and 1 and the last one, which must be three different lines.
    ASSERT_GE(events.size(), 3u);
    // rfind with position 0 can match only at the start, so a result of 0 means that the line
    // begins with this text. The other prefix checks in these tests work the same way.
    EXPECT_EQ(events[0].rfind("{\"event\":\"image\",", 0), 0u) << events[0];
    EXPECT_EQ(events[1],
              "{\"event\":\"device\",\"path\":\"virtual:0\",\"serial\":\"S\",\"location\":null,\"vendor_id\":"
              "\"0e8f\",\"product_id\":\"310d\",\"kind\":\"primary\",\"output_report_length\":9}");
    // Only the head is compared, because the message goes on with the reason for the failure.
    EXPECT_EQ(events.back().rfind("{\"event\":\"result\",\"ok\":false,\"exit_code\":4,\"path\":\"virtual:0\","
                                  "\"error\":\"download to virtual:0 failed: ",
                                  0),
              0u)
        << events.back();
}

// appear is in milliseconds and --wait in seconds: 400 ms lies well within 5 s, 3000 ms well
// beyond 0.3 s. The failure injected at the first data report spares the test a full transfer.
TEST(CliDownload, WaitsForADeviceAboutToAppear) {
    Result late = Kq308("primary:appear=400:fail-write=1", "download " + Image() + " --wait 5");
    EXPECT_EQ(late.exitCode, 4) << late.err;  // found: it got as far as the injected failure
    EXPECT_NE(late.out.find("Waiting up to 5.0 s"), std::string::npos) << late.out;

    Result tooLate = Kq308("primary:appear=3000", "download " + Image() + " --wait 0.3");
    // 3 and not 4: the wait ran out before there was a device to try.
    EXPECT_EQ(tooLate.exitCode, 3);
}

// A whole transfer with real pacing (about 21 s): what the virtual device
// received must be the file.
TEST(CliRealPacing, SimulateOutReceivesTheWholeImage) {
    const std::string received = Temp("received.bin");
    // A leftover from an earlier process with the same number must not be taken for this run's
    // output.
    std::remove(received.c_str());
    // The device list is unset on purpose: --simulate-out brings its own virtual device, the
    // primary one with report length 9 that is checked below.
    Result r = Kq308(nullptr, "download " + Image() + " --simulate-out " + received);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // ReadText returns a std::string, which can hold zero bytes, so this compares the whole binary
    // content.
    EXPECT_EQ(ReadText(received), ReadText(Image()));
    std::remove(received.c_str());
    EXPECT_NE(r.out.find("Device: virtual:0 (0e8f:310d, primary, output report length 9)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Progress: 50%"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Download successful: 16384 bytes to virtual:0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no violations"), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
}

// Follows a whole transfer through its events: image, device, rising progress, result. The
// checksum is computed here from the file and compared with the one the virtual device reports.
TEST(CliRealPacing, JsonSuccess) {
    Result r = Kq308("primary:len=65", "download " + Image() + " --simulate --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> events;
    for (std::string line; std::getline(lines, line);) events.push_back(line);
    // At least image, device, one progress event and the result. Without the result the loop
    // below, which leaves out the last event, would skip a progress event.
    ASSERT_GE(events.size(), 4u);
    EXPECT_NE(events[1].find("\"output_report_length\":65"), std::string::npos) << events[1];
    // Starts below 0 so that a first event with progress 0 counts as a rise.
    int last = -1;
    // Writing i + 1 < size() leaves out the result event without subtracting from an unsigned
    // size.
    for (std::size_t i = 2; i + 1 < events.size(); ++i) {
        int progress = -1;
        // sscanf returns 1 only if the text before %d matched exactly, so any other kind of event
        // in between ends the test here.
        ASSERT_EQ(std::sscanf(events[i].c_str(), "{\"event\":\"progress\",\"progress\":%d,", &progress), 1)
            << events[i];
        EXPECT_GT(progress, last);
        last = progress;
    }
    // The whole transfer is 10000 in this field, so one step is a hundredth of a percent.
    EXPECT_EQ(last, 10000);
    char checksum[8];
    unsigned sum = 0;
    // unsigned char makes a byte of 0x80 or more add 128 to 255; as a plain char it could be
    // negative and change the sum. At most 16384 * 255 = 4177920 is reached, so the sum cannot
    // overflow.
    for (unsigned char c : ReadText(Image())) sum += c;
    // The low 16 bits as four upper-case hex digits, leading zeros kept; with the final null they
    // take five of the eight bytes.
    std::snprintf(checksum, sizeof checksum, "%04X", sum & 0xFFFF);
    // Serves twice: as the expected start of the result line, and by its length as the place where
    // the number of seconds begins.
    const std::string resultHead =
        "{\"event\":\"result\",\"ok\":true,\"exit_code\":0,\"path\":\"virtual:0\",\"seconds\":";
    // Must stop the test on a mismatch, because the next check reads the number at a fixed offset
    // behind this text.
    ASSERT_EQ(events.back().rfind(resultHead, 0), 0u) << events.back();
    // Real pacing: never less than the required pauses (2 + 200 + 2047 * 10 ms);
    // no upper bound, since a loaded machine may take longer.
    EXPECT_GE(std::strtod(events.back().c_str() + resultHead.size(), nullptr), 20.672) << events.back();
    EXPECT_NE(events.back().find(std::string(",\"virtual_device\":{\"complete\":true,\"checksum\":\"") + checksum +
                                 "\",\"violations\":0}}"),
              std::string::npos)
        << events.back();
}

// list decides with download's own scan: a device that download passes over is
// listed with the reason, and the exit code says whether download finds one.
TEST(CliList, AgreesWithDownload) {
    struct Case {
        const char* deviceList;
        int listExit;
        int downloadExit;
        const char* reason;  // in the list's line for the first device
    };
    // The list command exits with 0 as soon as one supported device can be opened, even a legacy
    // one that download then refuses: "primary:busy,legacy" gives 0 for list and 4 for download.
    // Where no device can be opened, both give 3.
    const Case cases[] = {
        {"primary:long-path", 3, 3, "cannot be opened: the device path is 300 characters long"},
        {"primary:busy", 3, 3, "cannot be opened: virtual:0 is in use by another program"},
        {"primary:denied", 3, 3, "cannot be opened: no permission to open virtual:0"},
        {"primary:fail-open", 3, 3, "cannot be opened: virtual:0 cannot be opened"},
        {"primary:busy,legacy", 0, 4, "in use by another program"},
        {"primary:long-path,primary:fail-write=1", 0, 4, "300 characters long"},
        {"", 3, 3, nullptr},
    };
    for (const Case& c : cases) {
        // Two processes, each given the same description of the devices, so the first run uses up
        // nothing that the second needs.
        Result list = Kq308(c.deviceList, "list");
        Result download = Kq308(c.deviceList, "download " + Image());
        EXPECT_EQ(list.exitCode, c.listExit) << c.deviceList << ": " << list.err;
        EXPECT_EQ(download.exitCode, c.downloadExit) << c.deviceList << ": " << download.err;
        if (c.reason) {
            // Only the first line is searched, so the reason must stand beside the first device.
            // If there is no newline, substr takes the whole text.
            EXPECT_NE(list.out.substr(0, list.out.find('\n')).find(c.reason), std::string::npos)
                << c.deviceList << ": " << list.out;
        } else {
            EXPECT_EQ(list.out, "");
        }
        // One line on stderr when list fails, none when it succeeds, even if a device in the list
        // cannot be opened.
        EXPECT_EQ(Lines(list.err), c.listExit ? 1 : 0) << c.deviceList << ": " << list.err;
    }
}

// Each device fails at its first data report, so the error names the one chosen.
TEST(CliDownload, SelectorsChooseOneDevice) {
    // By place: 0 is A, 1 and 3 are both B, 2 is the legacy L, 4 is unsupported but still takes
    // its number, and 5 and 6 share serial S as legacy and primary. The cases below depend on this
    // order, so a new device belongs at the end.
    const char* devices =
        "primary:serial=A:location=1-1:fail-write=1,primary:serial=B:location=1-2:fail-write=1,"
        "legacy:serial=L:location=1-3,primary:serial=B:fail-write=1,other:serial=K,"
        "legacy:serial=S,primary:serial=S:fail-write=1";
    struct Case {
        const char* args;
        int exitCode;
        const char* error;
    };
    // The failure message carries the path of the device that was tried, which shows the choice
    // without a whole transfer. When nothing matches, the message lists the supported devices
    // attached; virtual:4 is therefore absent from it. Two selectors together are a usage error
    // even where both name the same device, as with serial A and location 1-1.
    const Case cases[] = {
        {"--serial A", 4, "download to virtual:0 failed"},
        {"--serial B", 4, "download to virtual:1 failed"},  // the first of several
        {"--location 1-2", 4, "download to virtual:1 failed"},
        {"--device virtual:3", 4, "download to virtual:3 failed"},
        // The primary device before the legacy one, as for any download.
        {"--serial S", 4, "download to virtual:6 failed"},
        {"--serial L", 4, "virtual:2 (1d79:0120) is a legacy device"},
        {"--location 1-3", 4, "virtual:2 (1d79:0120) is a legacy device"},
        {"--serial Z", 3,
         "no supported device matches --serial Z; attached: virtual:0 (primary, serial A, location 1-1); "
         "virtual:1 (primary, serial B, location 1-2); virtual:2 (legacy, serial L, location 1-3); "
         "virtual:3 (primary, serial B, location -); virtual:5 (legacy, serial S, location -); "
         "virtual:6 (primary, serial S, location -)"},
        {"--serial K", 3, "no supported device matches --serial K"},  // not a supported device
        {"--device virtual:9", 3, "no supported device matches --device virtual:9"},
        {"--location 9-9 --wait 0.3", 3, "no supported device matches --location 9-9"},
        {"--serial a", 3, "no supported device matches --serial a"},  // exact, case included
        {"--serial A --location 1-1", 2, "--serial excludes --location"},
        {"--device virtual:0 --serial A", 2, "--device excludes --serial"},
    };
    for (const Case& c : cases) {
        Result r = Kq308(devices, "download " + Image() + " " + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(Lines(r.err), 1) << c.args << ": " << r.err;
    }

    // With nothing attached the message says so instead of giving an empty list.
    Result none = Kq308("", "download " + Image() + " --serial A");
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_NE(none.err.find("no supported device matches --serial A; none is attached"), std::string::npos) << none.err;
}

// Three primary devices and a legacy one, the second failing at data report
// 500: the others finish, each told by path and serial.
TEST(CliRealPacing, AllAtOnce) {
    // fail-write=501 lets the command and reports 0 to 499 through, so the second device fails at
    // report 500. The last primary device has no serial number, to check that null is reported for
    // it.
    Result r = Kq308("primary:serial=A:len=65,primary:serial=B:fail-write=501,legacy:serial=L,primary",
                     "download " + Image() + " --all --json");
    EXPECT_EQ(r.exitCode, 4) << r.err;
    std::map<std::string, nlohmann::json> results;
    std::map<std::string, int> progress;
    // Overwritten by each line, so after the loop it holds the last one, which must be the
    // summary.
    nlohmann::json last;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // parse throws on a line that is not JSON, and that fails the test. Lines of several
        // devices written into each other would show up here.
        last = nlohmann::json::parse(line);
        if (last["event"] == "result") results[last["path"]] = last;
        if (last["event"] == "progress") {
            ++progress[last["path"]];
            // Progress lines of several devices come in one stream, so each must also carry the
            // serial key, even where its value is null.
            EXPECT_TRUE(last.contains("serial")) << line;
        }
    }
    // Compared as parsed JSON: the order of the keys does not matter, but an additional key would
    // fail.
    EXPECT_EQ(last, nlohmann::json::parse(R"({"event":"summary","ok":2,"failed":2,"exit_code":4})"));
    // Checked before the lookups below, since [] on a std::map adds an entry for a path that is
    // missing.
    ASSERT_EQ(results.size(), 4u) << r.out;
    // The checksum command prints the four hex digits first; the rest of its line is cut off.
    const std::string checksum = Kq308(nullptr, "checksum " + Image()).out.substr(0, 4);
    for (const char* ok : {"virtual:0", "virtual:3"}) {
        const nlohmann::json& result = results[ok];
        EXPECT_EQ(result["ok"], true) << result;
        EXPECT_EQ(result["virtual_device"]["complete"], true) << result;
        EXPECT_EQ(result["virtual_device"]["checksum"], checksum) << result;
        EXPECT_EQ(result["virtual_device"]["violations"], 0) << result;
        // Both finished devices must have reported steadily, not just at the start and the end.
        EXPECT_GE(progress[ok], 100);
    }
    EXPECT_EQ(results["virtual:0"]["serial"], "A");
    EXPECT_EQ(results["virtual:3"]["serial"], nullptr);
    EXPECT_NE(results["virtual:1"]["error"].get<std::string>().find("writing data report 500 of 2048 failed"),
              std::string::npos);
    // The failed device's time ends with its own failure, after about a quarter of the reports,
    // and not when the others are done.
    EXPECT_LT(results["virtual:1"]["seconds"].get<double>(), results["virtual:3"]["seconds"].get<double>());
    EXPECT_NE(results["virtual:2"]["error"].get<std::string>().find("legacy device"), std::string::npos);
    EXPECT_EQ(Lines(r.err), 2) << r.err;  // the two failures, one line each

    // Plain lines: the table names every unit.
    Result plain = Kq308("primary:serial=A:fail-write=2,legacy:serial=L", "download " + Image() + " --all");
    EXPECT_EQ(plain.exitCode, 4);
    // The blanks are part of the check: they pin the width of the serial column.
    EXPECT_NE(plain.out.find("virtual:0  A       failed "), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("virtual:1  L       refused"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("0 ok, 2 failed\n"), std::string::npos) << plain.out;
}

// A refused unit never began a transfer: it has no progress line, plain or
// JSON; the primary unit beside it has.
TEST(CliDownload, AllRefusedUnitsShowNoProgress) {
    // Three legacy kinds at places 0 to 2 and one primary at 3. Its failure at write 30 leaves it
    // time to show some progress and still keeps the test short.
    const char* devices = "legacy:serial=L1,legacy3:serial=L2,legacy2,primary:serial=A:fail-write=30";
    Result plain = Kq308(devices, "download " + Image() + " --all");
    EXPECT_EQ(plain.exitCode, 4) << plain.err;
    EXPECT_NE(plain.out.find("Progress: virtual:3 (serial A) 0%\n"), std::string::npos) << plain.out;
    // The blank after the number ends the path, so only lines of exactly these devices can match.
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
    // Must come before the next check: [] there would add virtual:3 if it were missing, and an
    // empty map would then have size 1 as well.
    EXPECT_EQ(progress.size(), 1u) << json.out;
    EXPECT_GT(progress["virtual:3"], 0) << json.out;
}

TEST(CliDownload, AllWithoutDevices) {
    // An unsupported device counts as none. The summary is still written, with both counts 0 and
    // the exit code 3.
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
    // --all cannot be combined with a selector, which is a usage error like two selectors
    // together.
    Result usage = Kq308("primary", "download " + Image() + " --all --serial A");
    EXPECT_EQ(usage.exitCode, 2);
}

// A lost standard output is an error with its own exit code for list; for
// download the device's fate decides the exit code, and the result reaches
// stderr.
TEST(CliOutput, LostStandardOutput) {
    // These runs go through a shell, unlike Kq308, because they need redirections and a pipe.
    const std::string list = "KQ308_VIRTUAL_DEVICE=primary " + std::string(KQ308_EXE) + " list";
    const std::string err = Temp("lost.txt");
    // The exit code goes into a file of its own: in the pipe case the status of the whole command
    // is that of true, not that of kq308.
    const std::string rc = "; echo $? >" + err + ".rc";
    // Writing to /dev/full fails with "no space left", in the text and in the JSON form. In the
    // third command the short sleep lets true end first, so kq308 writes to a pipe that nobody
    // reads any more.
    for (const std::string& command :
         {list + " 2>" + err + " >/dev/full" + rc, list + " --json 2>" + err + " >/dev/full" + rc,
          "(sleep 0.2; " + list + " 2>" + err + rc + ") | true"}) {
        std::system(command.c_str());
        EXPECT_EQ(ReadText(err + ".rc"), "5\n") << command;
        const std::string text = ReadText(err);
        EXPECT_EQ(Lines(text), 1) << command << ": " << text;
        EXPECT_EQ(text.rfind("kq308: cannot write to standard output: ", 0), 0u) << command << ": " << text;
        // Removed after each command, so that the next one is judged only by files it wrote
        // itself.
        std::remove(err.c_str());
        std::remove((err + ".rc").c_str());
    }

    // The injected failure at data report 2 gives exit code 4. Were the lost output to decide, as
    // it does for list, the code would be 5.
    const std::string command = "KQ308_VIRTUAL_DEVICE=primary:fail-write=3 " + std::string(KQ308_EXE) + " download " +
                                Image() + " --json 2>" + err + " >/dev/full" + rc;
    std::system(command.c_str());
    EXPECT_EQ(ReadText(err + ".rc"), "4\n");
    const std::string text = ReadText(err);
    EXPECT_NE(text.find("cannot write to standard output: No space left on device"), std::string::npos) << text;
    // The result event could not be written to stdout, so the reason for the failure must be found
    // here.
    EXPECT_NE(text.find("writing data report 2 of 2048 failed"), std::string::npos) << text;
    std::remove(err.c_str());
    std::remove((err + ".rc").c_str());
}

// Bad input, control characters and bytes that are not UTF-8 in a file name:
// the JSON stays valid, the run ends with one result, stderr with one line.
TEST(CliOutput, HostileFileNamesKeepJsonValidAndErrorsOnOneLine) {
    const std::string dir = Temp("names");
    std::system(("mkdir -p '" + dir + "'").c_str());
    // A newline, an escape sequence and the bytes FF and FE, neither of which can occur in UTF-8.
    // The hex escapes end where they should because '[' and '.' are not hex digits.
    const std::string name = dir + "/a\nb\x1b[31m\xff\xfe.bin";
    std::ofstream(name, std::ios::binary) << std::string(100, 'x');

    // The list form of Kq308 is needed: splitting at blanks would break the name at its newline.
    Result ok = Kq308("primary:fail-write=1", std::vector<std::string>{"download", name, "--json"});
    EXPECT_EQ(ok.exitCode, 4);
    // In the JSON the newline and the escape byte are written as escapes, and each invalid byte
    // becomes one U+FFFD, the bytes EF BF BD. The checksum follows from the content: 100 times 'x'
    // (120) is 12000, which is 2EE0 in hex.
    EXPECT_EQ(ok.out.substr(0, ok.out.find('\n')),
              "{\"event\":\"image\",\"file\":\"" + dir +
                  "/a\\nb\\u001b[31m\xEF\xBF\xBD\xEF\xBF\xBD.bin\",\"checksum\":\"2EE0\"}");
    EXPECT_EQ(Lines(ok.err), 1) << ok.err;

    // Unreadable (a folder): exit 1, a result event, one stderr line with the name escaped.
    ASSERT_EQ(::mkdir((name + "x").c_str(), 0755), 0);
    // A folder exists but cannot be read as a file. The new name keeps all the awkward characters
    // of the first one.
    Result bad = Kq308("primary", std::vector<std::string>{"download", name + "x", "--json"});
    EXPECT_EQ(bad.exitCode, 1);
    // The result is the only event: without a readable image there is no image event, and path is
    // null because no device was involved.
    EXPECT_EQ(Lines(bad.out), 1) << bad.out;
    EXPECT_EQ(bad.out.rfind("{\"event\":\"result\",\"ok\":false,\"exit_code\":1,\"path\":null,\"error\":\"", 0), 0u)
        << bad.out;
    EXPECT_EQ(Lines(bad.err), 1) << bad.err;
    EXPECT_NE(bad.err.find("/a\\nb\\x1b[31m"), std::string::npos) << bad.err;
    // The quotes keep the path one word for the shell; removing the folder takes both awkward
    // entries with it.
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(CliUsage, ErrorsStartWithTheToolAndNameWhatWasWrong) {
    // An error outside any command has only the program's name in front; once the command is
    // known, its name follows, as in "kq308: list: ".
    const std::pair<const char*, const char*> cases[] = {
        {"frobnicate", "kq308: unknown command \"frobnicate\""}, {"", "kq308: no command given"},
        {"--bogus", "kq308: unknown option \"--bogus\""},        {"list --bogus", "kq308: list: "},
        {"download", "kq308: download: FILE is required"},
    };
    for (auto [args, says] : cases) {
        // A working device is attached in each case, so exit code 2 comes from the arguments
        // alone. The empty text runs kq308 without any argument.
        Result r = Kq308("primary", std::string(args));
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_EQ(Lines(r.err), 1) << args << ": " << r.err;
        EXPECT_EQ(r.err.rfind(says, 0), 0u) << args << ": " << r.err;
    }
}

// Signals, sent to kq308 at known points of its JSON events.
namespace {

// What a run left behind. status is the raw value from waitpid and must be taken apart with
// WIFEXITED and WEXITSTATUS. Each event keeps the newline that fgets read, so comparisons of a
// whole line need a "\n" at the end.
struct SignalRun {
    int status = -1;
    std::vector<std::string> events;
    std::string err;
};

// Runs kq308 with its stdout on a pipe; at the first event that contains
// `at`, sends the signals (a short pause between them, so each is seen).
SignalRun RunWithSignals(const char* deviceList, const std::string& args, const std::string& at,
                         const std::vector<int>& signals) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    // Worked out before the fork: Temp puts the process number into the name, and the child would
    // arrive at another one.
    const std::string errPath = Temp("signal-err.txt");
    const pid_t pid = ::fork();
    // The child puts the pipe on stdout and the file on stderr. The exec in the shell command
    // makes kq308 take the shell's place, so it keeps the number that fork returned and the
    // signals reach it and not a shell.
    if (pid == 0) {
        ::setenv("KQ308_VIRTUAL_DEVICE", deviceList, 1);
        ::dup2(out[1], 1);
        // stderr goes to a file because the parent reads only the pipe until the run is over; a
        // second pipe would have to be read at the same time.
        FILE* err = std::fopen(errPath.c_str(), "w");
        ::dup2(fileno(err), 2);
        ::close(out[0]);
        ::execl("/bin/sh", "sh", "-c", ("exec " + std::string(KQ308_EXE) + " " + args).c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    SignalRun run;
    FILE* in = ::fdopen(out[0], "r");
    bool sent = false;
    char line[4096];
    // Ends when kq308 closes its stdout. That works only because the parent has closed its own
    // copy of the writing end; otherwise end of file would never come. An event longer than the
    // buffer would arrive in several pieces.
    while (std::fgets(line, sizeof line, in)) {
        run.events.emplace_back(line);
        // Only the first match sends the signals; later events may contain the same text.
        if (!sent && run.events.back().find(at) != std::string::npos) {
            sent = true;
            // Signals of this kind do not queue: a second SIGINT sent while the first is still
            // pending would be lost, and the run would look as if it had got only one.
            for (int s : signals) {
                ::kill(pid, s);
                ::usleep(100000);
            }
        }
    }
    std::fclose(in);
    ::waitpid(pid, &run.status, 0);
    // Read after waitpid, when the process has ended and its error text is complete.
    run.err = ReadText(errPath);
    std::remove(errPath.c_str());
    return run;
}

}  // namespace

// The first signal during a transfer only warns and the second one stops it. The run must then end
// in an orderly way, with a single result that tells how far it got.
TEST(CliSignals, SecondSignalStopsAfterTheCurrentReport) {
    struct Case {
        std::vector<int> signals;
        int exitCode;
        const char* name;
    };
    // The exit code is 128 plus the signal's number: 2 gives 130, 15 gives 143 and 1 gives 129.
    // The last case mixes two signals to show that the second one, which stops the transfer,
    // decides the code and the name.
    const Case cases[] = {
        {{SIGINT, SIGINT}, 130, "SIGINT"},
        {{SIGTERM, SIGTERM}, 143, "SIGTERM"},
        {{SIGINT, SIGHUP}, 129, "SIGHUP"},
    };
    for (const Case& c : cases) {
        // At 2 percent the transfer is under way, with nearly all of its 20 seconds left for both
        // signals.
        SignalRun run = RunWithSignals("primary", "download " + Image() + " --json", "\"percent\":2.0", c.signals);
        // kq308 must end by itself and not be killed by the signal; WEXITSTATUS has a meaning only
        // in that case.
        ASSERT_TRUE(WIFEXITED(run.status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(run.status), c.exitCode) << c.name;
        ASSERT_FALSE(run.events.empty());
        const std::string& result = run.events.back();
        EXPECT_EQ(result.rfind("{\"event\":\"result\",\"ok\":false,\"exit_code\":" + std::to_string(c.exitCode), 0), 0u)
            << result;
        EXPECT_NE(
            result.find(std::string("\"signal\":\"") + c.name + "\",\"partial_image\":true,\"stopped_at_percent\":"),
            std::string::npos)
            << result;
        // It stopped early, and the virtual device saw a clean prefix.
        EXPECT_NE(result.find("\"complete\":false"), std::string::npos) << result;
        // Stopping between two reports keeps to the protocol, so the virtual device notes no
        // violation although the image is incomplete.
        EXPECT_NE(result.find("\"violations\":0"), std::string::npos) << result;
        int results = 0;
        // Each comparison adds 0 or 1, which counts the result events; a second one from the
        // stopping path would show here.
        for (const std::string& e : run.events) results += e.find("\"event\":\"result\"") != std::string::npos;
        EXPECT_EQ(results, 1);
        // The warning, then the stop with its percentage, each one line.
        EXPECT_EQ(Lines(run.err), 2) << run.err;
        EXPECT_NE(run.err.find("without valid firmware; a second Ctrl-C"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(std::string("stopped by ") + c.name + " at "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("partial image"), std::string::npos) << run.err;
    }
}

// Before anything is written there is no device to leave half done, so one signal is enough and no
// warning precedes the stop.
TEST(CliSignals, BeforeTheTransferASignalStopsAtOnce) {
    const std::pair<int, int> cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (auto [signal, exitCode] : cases) {
        // The device would appear after 20 s and the wait would last 30 s, so the signal sent at
        // the waiting event arrives while kq308 still waits.
        SignalRun run = RunWithSignals("primary:appear=20000", "download " + Image() + " --json --wait 30",
                                       "\"event\":\"waiting\"", {signal});
        ASSERT_TRUE(WIFEXITED(run.status)) << signal;
        EXPECT_EQ(WEXITSTATUS(run.status), exitCode);
        // The result is the third and last event, with no device or progress event before it.
        ASSERT_EQ(run.events.size(), 3u);
        EXPECT_EQ(run.events[2].rfind("{\"event\":\"result\",\"ok\":false,\"exit_code\":" + std::to_string(exitCode) +
                                          ",\"path\":null,\"error\":\"stopped by ",
                                      0),
                  0u)
            << run.events[2];
        EXPECT_EQ(Lines(run.err), 1) << run.err;
        EXPECT_NE(run.err.find("nothing was written to a device"), std::string::npos) << run.err;
    }
}

// One signal only warns: the transfer runs to its end (real pacing, 21 s).
TEST(CliRealPacing, SignalOneWarnsAndTheTransferFinishes) {
    SignalRun run = RunWithSignals("primary", "download " + Image() + " --json", "\"percent\":1.0", {SIGTERM});
    ASSERT_TRUE(WIFEXITED(run.status));
    // 0 and not 143: a signal that only warned leaves no trace in the exit code.
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    ASSERT_FALSE(run.events.empty());
    EXPECT_NE(run.events.back().find("\"ok\":true"), std::string::npos) << run.events.back();
    EXPECT_NE(run.events.back().find("\"complete\":true"), std::string::npos) << run.events.back();
    // The warning is the only line, since the transfer then succeeds.
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("SIGTERM: the download goes on"), std::string::npos) << run.err;
}

// A closed output pipe does not cut the transfer: it runs to its end, the
// loss and the result are told on stderr, and the exit code is the transfer's.
TEST(CliRealPacing, ClosedPipeLetsTheTransferFinish) {
    const std::string err = Temp("pipe-err.txt");
    const std::string rc = Temp("pipe-rc.txt");
    // head ends after the first line and so closes the pipe early in the transfer. The braces keep
    // kq308 and the echo together on the left side, so $? is the code of kq308, and both files are
    // written past the pipe.
    const std::string command = "{ KQ308_VIRTUAL_DEVICE=primary " + std::string(KQ308_EXE) + " download " + Image() +
                                " 2>" + err + "; echo $? >" + rc + "; } | head -1 >/dev/null";
    std::system(command.c_str());
    // The device received the whole image, so the lost output does not turn success into a
    // failure.
    EXPECT_EQ(ReadText(rc), "0\n");
    const std::string text = ReadText(err);
    EXPECT_NE(text.find("kq308: cannot write to standard output: Broken pipe; the download goes on"), std::string::npos)
        << text;
    EXPECT_NE(text.find("kq308: Download successful: 16384 bytes to virtual:0"), std::string::npos) << text;
    std::remove(err.c_str());
    std::remove(rc.c_str());
}

namespace {

// Parses each line by itself. A line that is not JSON, an empty one included, throws and so fails
// the test that called.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

}  // namespace

// Units come, go and come back: each plug is written once, the log holds a
// line per unit, and --count ends the station.
TEST(CliStation, OncePerPlugWithItsLog) {
    // The log begins with one foreign line, which must still be its first after the run.
    const std::string log = Temp("station.jsonl");
    std::remove(log.c_str());
    std::ofstream(log) << "{\"earlier\":true}\n";  // appended to, never replaced
    // Times are in milliseconds. Device 0 is unplugged in mid-transfer, leaves, and comes back at
    // 1200, which counts as a new plug. Its two plugs and one each for devices 1, 2, 3 and 5 make
    // the six units of --count. Device 4 would come at 4000, after the sixth, and so must not
    // appear. Device 3 has the same serial as device 0 but is a unit of its own.
    Result r = Kq308(
        "primary:serial=A:unplug=30:leave=800:appear=1200:leave=2000,"
        "primary:location=2-1:appear=300:unplug=20:leave=1500,legacy:serial=L:appear=400,"
        "primary:serial=A:appear=2500:fail-write=3,primary:serial=Z:appear=4000,"
        "primary:serial=P:appear=3000:denied=300:fail-write=3",
        "station " + Image() + " --json --count 6 --log " + log);
    EXPECT_EQ(r.exitCode, 4) << r.err;
    const std::vector<nlohmann::json> events = JsonLines(r.out);
    ASSERT_FALSE(events.empty());
    // All six units fail by design, so no transfer runs its full length and the exit code is 4.
    EXPECT_EQ(events.back(), nlohmann::json::parse(R"({"event":"summary","ok":0,"failed":6,"exit_code":4})"));
    for (const nlohmann::json& event : events)
        EXPECT_FALSE(event["event"] == "progress" && event["path"] == "virtual:2") << event;  // the legacy unit

    std::vector<nlohmann::json> records = JsonLines(ReadText(log));
    // The line from before and one for each of the six units.
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[0], nlohmann::json::parse(R"({"earlier":true})"));
    // Drops the foreign line, which has none of the fields checked below.
    records.erase(records.begin());
    std::map<std::string, int> perPath;
    // Taken from kq308's own checksum command, so the log must agree with what a user sees there.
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
    // virtual:0 twice (two plugs), the legacy unit once though it stays; the unit at 4 s is past the count.
    EXPECT_EQ(perPath, (std::map<std::string, int>{
                           {"virtual:0", 2}, {"virtual:1", 1}, {"virtual:2", 1}, {"virtual:3", 1}, {"virtual:5", 1}}));
    for (const nlohmann::json& record : records) {
        if (record["path"] == "virtual:1") {
            // This device was given a location but no serial number; the record has the key all
            // the same, with null.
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
            // The failure injected at write 3, not a refusal of access, which shows that the unit
            // was tried again once it could be opened.
            EXPECT_NE(record["error"].get<std::string>().find("writing data report 2 of 2048 failed"),
                      std::string::npos)
                << record;
        }
    }
    std::remove(log.c_str());

    // The log cannot be created in a folder that does not exist. Exit code 5 is the one list gives
    // for a lost standard output.
    Result badLog = Kq308("primary", "station " + Image() + " --log " + Temp("no-such-dir") + "/log.jsonl");
    EXPECT_EQ(badLog.exitCode, 5);
    EXPECT_EQ(Lines(badLog.err), 1) << badLog.err;
    // A station that should stop after no unit at all is a usage error.
    EXPECT_EQ(Kq308("primary", "station " + Image() + " --count 0").exitCode, 2);
}

TEST(CliSignals, StationStopsWaitingAtTheFirstSignal) {
    // While the station only waits, a signal is the normal way to end it: exit code 0 and a
    // summary with both counts 0, unlike download, which gives 130 for the same signal.
    SignalRun idle =
        RunWithSignals("primary:appear=20000", "station " + Image() + " --json", "\"event\":\"waiting\"", {SIGINT});
    ASSERT_TRUE(WIFEXITED(idle.status));
    EXPECT_EQ(WEXITSTATUS(idle.status), 0) << idle.err;
    ASSERT_FALSE(idle.events.empty());
    EXPECT_EQ(idle.events.back(), "{\"event\":\"summary\",\"ok\":0,\"failed\":0,\"exit_code\":0}\n");

    // Two signals during a transfer: it stops after its current report.
    SignalRun cut =
        RunWithSignals("primary:serial=A", "station " + Image() + " --json", "\"percent\":2.", {SIGINT, SIGINT});
    ASSERT_TRUE(WIFEXITED(cut.status));
    EXPECT_EQ(WEXITSTATUS(cut.status), 130) << cut.err;
    // The next line reads the event before the last, so there must be at least two.
    ASSERT_GE(cut.events.size(), 2u);
    // The summary comes last, so the result of the unit that was cut off is the one before it.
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
    // The signal comes at about 1 percent, well before the second device appears at 5 s. That
    // device then arrives while the first transfer, of about 21 s, is still running, and must be
    // left alone.
    SignalRun run = RunWithSignals("primary:serial=A:location=1-4,primary:serial=B:appear=5000",
                                   "station " + Image() + " --json --log " + log, "\"percent\":1.", {SIGINT});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    const std::vector<nlohmann::json> records = JsonLines(ReadText(log));
    // One record only: B appeared in time but was not taken after the signal.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["serial"], "A");
    EXPECT_EQ(records[0]["location"], "1-4");
    EXPECT_EQ(records[0]["ok"], true);
    // A successful record has no error key at all, where the failed ones carry a text.
    EXPECT_FALSE(records[0].contains("error"));
    EXPECT_GT(records[0]["seconds"].get<double>(), 20.0);  // 2048 pauses of at least 10 ms
    // With its unit written whole, the station ends with 0 although a signal stopped it.
    EXPECT_EQ(run.events.back(), "{\"event\":\"summary\",\"ok\":1,\"failed\":0,\"exit_code\":0}\n");
    std::remove(log.c_str());
}
