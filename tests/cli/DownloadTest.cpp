// kq308 download of one device, run as a user runs it, on virtual devices.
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
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cli/Kq308Process.h"
#include "tests/support/JsonLines.h"
#include "tests/support/ReadFile.h"

using namespace kq308::test;

// Runs a table of device lists and extra arguments through download. The exit codes divide as
// follows: 1 for an image that cannot be read, 2 for bad usage, 3 when no device can be used, 4
// when a device is refused or its transfer fails.
TEST(CliDownload, ExitCodesAndOneLineErrors) {
    struct Case {
        const char* deviceList;
        const char* args;
        int exitCode;
        const char* error;
    };
    // Writes are counted from 0 and the download command is write 0, so data report n is write n +
    // 1: fail-write=0 breaks the command, and fail-write=3 breaks data report 2. In the row
    // "primary:denied,legacy" the legacy unit decides the exit code, 4 instead of 3, while the
    // message still tells of the unit passed over.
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
        Result r = Kq308(c.deviceList, "download " + Image() + " " + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.deviceList << ": " << r.err;
        if (*c.error) {
            EXPECT_EQ(Lines(r.err), 1) << c.deviceList << ": " << r.err;
            // The text may stand anywhere in the line, because some rows quote its start and
            // others a detail further in.
            EXPECT_NE(r.err.find(c.error), std::string::npos) << c.deviceList << ": " << r.err;
        }
    }
    // A usable device is present, so exit code 1 can come from the unreadable file and not from
    // the search for a device.
    Result missing = Kq308("primary", "download " + Temp("does-not-exist.bin"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(Lines(missing.err), 1);
}

// With --json a failed download still gives a full sequence: the image first, the device second,
// the result last. Writing fails at fail-write=5, early enough that the run stays short.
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
    // The checks below index the first two events and read the last one. With at least three, the
    // result cannot be the same line as the device event.
    ASSERT_GE(events.size(), 3u);
    // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
    // "begins with". The other prefix checks here work the same way.
    EXPECT_EQ(events[0].rfind("{\"event\":\"image\",", 0), 0u) << events[0];
    // The whole line is compared, which also fixes the order of the keys, the null for a location
    // the device does not have, and the ids as four lower-case hex digits in strings.
    EXPECT_EQ(events[1],
              "{\"event\":\"device\",\"path\":\"virtual:0\",\"serial\":\"S\",\"location\":null,\"vendor_id\":"
              "\"0e8f\",\"product_id\":\"310d\",\"kind\":\"primary\",\"output_report_length\":9}");
    EXPECT_EQ(events.back().rfind("{\"event\":\"result\",\"ok\":false,\"exit_code\":4,\"path\":\"virtual:0\","
                                  "\"error\":\"download to virtual:0 failed: ",
                                  0),
              0u)
        << events.back();
}

// Whether the waiting line shows depends on how soon kq308 first looks, so it
// is checked where no device can be there at the first look.
TEST(CliDownload, WaitsForADeviceAboutToAppear) {
    // Exit code 4 tells a device that was found from one that never came, which would give 3. The
    // long limit costs no time, as waiting ends when the device appears, and fail-write=1 ends the
    // run at the first data report.
    Result late = Kq308("primary:appear=400:fail-write=1", "download " + Image() + " --wait 120");
    EXPECT_EQ(late.exitCode, 4) << late.err;  // found: it got as far as the injected failure

    // The device is due long after the 0.3 s are over, so the first look must miss it and the
    // waiting line must be printed. Running out of time gives the same exit code as having no
    // device.
    Result tooLate = Kq308("primary:appear=600000", "download " + Image() + " --wait 0.3");
    EXPECT_EQ(tooLate.exitCode, 3);
    EXPECT_NE(tooLate.out.find("Waiting up to 0.3 s for a device..."), std::string::npos) << tooLate.out;
}

// A whole transfer with real pacing (about 21 s): what the virtual device
// received must be the file.
TEST(CliRealPacing, SimulateOutReceivesTheWholeImage) {
    const std::string received = Temp("received.bin");
    // A copy left by an earlier run would satisfy the comparison below even if this run wrote
    // nothing.
    std::remove(received.c_str());
    // No device list is given, yet virtual:0 is expected in the output: --simulate-out brings its
    // own virtual device.
    Result r = Kq308(nullptr, "download " + Image() + " --simulate-out " + received);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadText(received), ReadText(Image()));
    std::remove(received.c_str());
    EXPECT_NE(r.out.find("Device: virtual:0 (0e8f:310d, primary, output report length 9)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Progress: 50%"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Download successful: 16384 bytes to virtual:0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no violations"), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(CliRealPacing, JsonSuccess) {
    Result r = Kq308("primary:len=65", "download " + Image() + " --simulate --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> events;
    for (std::string line; std::getline(lines, line);) events.push_back(line);
    // Four is the least a success can give: image, device, one progress event and the result.
    ASSERT_GE(events.size(), 4u);
    EXPECT_NE(events[1].find("\"output_report_length\":65"), std::string::npos) << events[1];
    int last = -1;
    // Starts after image and device and stops before the result, so whatever lies between must be
    // progress. sscanf returns 1 just when the text before the number matches and a number
    // follows.
    for (std::size_t i = 2; i + 1 < events.size(); ++i) {
        int progress = -1;
        ASSERT_EQ(std::sscanf(events[i].c_str(), "{\"event\":\"progress\",\"progress\":%d,", &progress), 1)
            << events[i];
        // Progress must rise strictly, with no value repeated; starting from -1 lets the first
        // event be 0.
        EXPECT_GT(progress, last);
        last = progress;
    }
    // Progress is counted in hundredths of a percent, so 10000 is 100 %. The last progress event
    // before the result must reach it.
    EXPECT_EQ(last, 10000);
    char checksum[8];
    unsigned sum = 0;
    // Works the checksum out independently of kq308: the sum of the bytes, cut to 16 bits. The
    // bytes are taken as unsigned char because a signed char would subtract those from 0x80 up.
    for (unsigned char c : ReadText(Image())) sum += c;
    std::snprintf(checksum, sizeof checksum, "%04X", sum & 0xFFFF);
    // Ends right before the number of seconds, so its length is also the offset at which strtod
    // starts reading below.
    const std::string resultHead =
        "{\"event\":\"result\",\"ok\":true,\"exit_code\":0,\"path\":\"virtual:0\",\"seconds\":";
    // This has to be an ASSERT: if the line did not begin with this text, the offset used next
    // could lie past its end.
    ASSERT_EQ(events.back().rfind(resultHead, 0), 0u) << events.back();
    // Real pacing: never less than the required pauses (2 + 200 + 2047 * 10 ms);
    // no upper bound, since a loaded machine may take longer.
    EXPECT_GE(std::strtod(events.back().c_str() + resultHead.size(), nullptr), 20.672) << events.back();
    // The closing braces are part of the text, so nothing may follow the violations, neither in
    // virtual_device nor in the result.
    EXPECT_NE(events.back().find(std::string(",\"virtual_device\":{\"complete\":true,\"checksum\":\"") + checksum +
                                 "\",\"violations\":0}}"),
              std::string::npos)
        << events.back();
}

// Each device fails at its first data report, so the error names the one chosen.
TEST(CliDownload, SelectorsChooseOneDevice) {
    // Paths number the entries from 0 in list order, and the unsupported one counts too: "other"
    // takes virtual:4, so the legacy S is virtual:5 and the primary S virtual:6.
    const char* devices =
        "primary:serial=A:location=1-1:fail-write=1,primary:serial=B:location=1-2:fail-write=1,"
        "legacy:serial=L:location=1-3,primary:serial=B:fail-write=1,other:serial=K,"
        "legacy:serial=S,primary:serial=S:fail-write=1";
    struct Case {
        const char* args;
        int exitCode;
        const char* error;
    };
    // The row for --serial Z spells out the whole list of attached devices: virtual:4 is left out
    // as unsupported, and a missing serial or location shows as "-".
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

    // With nothing attached the message must say so in place of the list of devices.
    Result none = Kq308("", "download " + Image() + " --serial A");
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_NE(none.err.find("no supported device matches --serial A; none is attached"), std::string::npos) << none.err;
}

// A lost standard output is an error with its own exit code for list; for
// download the device's fate decides the exit code, and the result reaches
// stderr.
TEST(CliOutput, LostStandardOutput) {
    // The commands go through a shell for its redirections. Writing to /dev/full fails with "No
    // space left on device", which stands for a full disk; a pipe without a reader is the other
    // way to lose the output.
    const std::string list = "KQ308_VIRTUAL_DEVICE=primary " + std::string(Kq308Exe()) + " list";
    const std::string err = Temp("lost.txt");
    // Saves kq308's own exit code in a file, since the shell itself ends with the status of echo.
    const std::string rc = "; echo $? >" + err + ".rc";
    for (const std::string& command :
         {list + " 2>" + err + " >/dev/full" + rc, list + " --json 2>" + err + " >/dev/full" + rc,
          "closed pipe: " + list + " 2>" + err + rc}) {
        // The words "closed pipe: " are a mark for this loop and not shell text; substr(13) cuts
        // off exactly those 13 characters before the command is run.
        if (command.starts_with("closed pipe: ")) {
            // A pipe whose reader is gone before kq308 starts, whatever the timing.
            int fds[2];
            // The read end is closed before the fork. Otherwise the child would inherit a copy of
            // it, the pipe would still have a reader, and writing would succeed.
            ASSERT_EQ(::pipe(fds), 0);
            ::close(fds[0]);
            // The child makes the pipe its standard output and becomes the shell; if exec fails,
            // _exit leaves without running the test program's own cleanup a second time. The
            // parent waits, so both files are complete when they are read below.
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::dup2(fds[1], 1);
                ::execl("/bin/sh", "sh", "-c", command.substr(13).c_str(), nullptr);
                ::_exit(127);
            }
            ::close(fds[1]);
            ::waitpid(pid, nullptr, 0);
        } else {
            std::system(command.c_str());
        }
        EXPECT_EQ(ReadText(err + ".rc"), "5\n") << command;
        const std::string text = ReadText(err);
        EXPECT_EQ(Lines(text), 1) << command << ": " << text;
        EXPECT_EQ(text.rfind("kq308: cannot write to standard output: ", 0), 0u) << command << ": " << text;
        // Both files are removed on each pass, so the next command cannot be judged by this one's
        // results.
        std::remove(err.c_str());
        std::remove((err + ".rc").c_str());
    }

    // Here two things go wrong, the output and the transfer. The exit code must be the transfer's
    // 4 and not the 5 for lost output, and stderr must tell of both.
    const std::string command = "KQ308_VIRTUAL_DEVICE=primary:fail-write=3 " + std::string(Kq308Exe()) + " download " +
                                Image() + " --json 2>" + err + " >/dev/full" + rc;
    std::system(command.c_str());
    EXPECT_EQ(ReadText(err + ".rc"), "4\n");
    const std::string text = ReadText(err);
    EXPECT_NE(text.find("cannot write to standard output: No space left on device"), std::string::npos) << text;
    EXPECT_NE(text.find("writing data report 2 of 2048 failed"), std::string::npos) << text;
    std::remove(err.c_str());
    std::remove((err + ".rc").c_str());
}

// Bad input, control characters and bytes that are not UTF-8 in a file name:
// the JSON stays valid, the run ends with one result, stderr with one line.
TEST(CliOutput, HostileFileNamesKeepJsonValidAndErrorsOnOneLine) {
    const std::string dir = Temp("names");
    std::system(("mkdir -p '" + dir + "'").c_str());
    // Holds a newline, an escape character that starts a colour sequence, and two bytes that
    // cannot occur in UTF-8.
    const std::string name = dir + "/a\nb\x1b[31m\xff\xfe.bin";
    std::ofstream(name, std::ios::binary) << std::string(100, 'x');

    // The arguments go in as a vector, so the name arrives as one argument with its newline
    // intact.
    Result ok = Kq308("primary:fail-write=1", std::vector<std::string>{"download", name, "--json"});
    EXPECT_EQ(ok.exitCode, 4);
    EXPECT_EQ(ok.out.substr(0, ok.out.find('\n')),
              "{\"event\":\"image\",\"file\":\"" + dir +
                  "/a\\nb\\u001b[31m\xEF\xBF\xBD\xEF\xBF\xBD.bin\",\"checksum\":\"2EE0\"}");
    EXPECT_EQ(Lines(ok.err), 1) << ok.err;

    // Unreadable (a folder): exit 1, a result event, one stderr line with the name escaped.
    ASSERT_EQ(::mkdir((name + "x").c_str(), 0755), 0);
    // The image cannot be read, so no image event comes first: the result is the one line on
    // standard output, and its path is null as no device was chosen.
    Result bad = Kq308("primary", std::vector<std::string>{"download", name + "x", "--json"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(Lines(bad.out), 1) << bad.out;
    EXPECT_EQ(bad.out.rfind("{\"event\":\"result\",\"ok\":false,\"exit_code\":1,\"path\":null,\"error\":\"", 0), 0u)
        << bad.out;
    EXPECT_EQ(Lines(bad.err), 1) << bad.err;
    EXPECT_NE(bad.err.find("/a\\nb\\x1b[31m"), std::string::npos) << bad.err;
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(CliUsage, ErrorsStartWithTheToolAndNameWhatWasWrong) {
    // An error found inside a command carries the command's name after the tool's, as in "kq308:
    // list: "; one found before a command is known has just the tool's name.
    const std::pair<const char*, const char*> cases[] = {
        {"frobnicate", "kq308: unknown command \"frobnicate\""}, {"", "kq308: no command given"},
        {"--bogus", "kq308: unknown option \"--bogus\""},        {"list --bogus", "kq308: list: "},
        {"download", "kq308: download: FILE is required"},
    };
    for (auto [args, says] : cases) {
        Result r = Kq308("primary", std::string(args));
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_EQ(Lines(r.err), 1) << args << ": " << r.err;
        EXPECT_EQ(r.err.rfind(says, 0), 0u) << args << ": " << r.err;
    }
}

// During a transfer the first signal warns and the second stops it. The exit code is 128 plus the
// number of the second signal: SIGINT (2) gives 130, SIGTERM (15) 143, SIGHUP (1) 129. The row
// with SIGINT and then SIGHUP shows that the second one counts, for the code and for the name.
TEST(CliSignals, SecondSignalStopsAfterTheCurrentReport) {
    struct Case {
        std::vector<int> signals;
        int exitCode;
        const char* name;
    };
    const Case cases[] = {
        {{SIGINT, SIGINT}, 130, "SIGINT"},
        {{SIGTERM, SIGTERM}, 143, "SIGTERM"},
        {{SIGINT, SIGHUP}, 129, "SIGHUP"},
    };
    for (const Case& c : cases) {
        // The signals wait until progress shows that the transfer is under way, because before it
        // a single signal already ends the run.
        SignalRun run = RunWithSignals("primary", "download " + Image() + " --json", PercentReached(2.0), c.signals);
        // kq308 must end by its own exit, not be killed by the signal; WEXITSTATUS has a meaning
        // just in that case.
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
        EXPECT_NE(result.find("\"violations\":0"), std::string::npos) << result;
        // Counts the result events over the whole run: being stopped must not lead to a second
        // one.
        int results = 0;
        for (const std::string& e : run.events) results += e.find("\"event\":\"result\"") != std::string::npos;
        EXPECT_EQ(results, 1);
        // The warning, then the stop with its percentage, each one line.
        EXPECT_EQ(Lines(run.err), 2) << run.err;
        EXPECT_NE(run.err.find("without valid firmware; a second Ctrl-C"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(std::string("stopped by ") + c.name + " at "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("partial image"), std::string::npos) << run.err;
    }
}

TEST(CliSignals, BeforeTheTransferASignalStopsAtOnce) {
    const std::pair<int, int> cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (auto [signal, exitCode] : cases) {
        // The device is not due until long after the signal, and the signal is held back until the
        // waiting event is out, so it arrives while kq308 is waiting for a device.
        SignalRun run = RunWithSignals("primary:appear=20000", "download " + Image() + " --json --wait 30",
                                       Contains("\"event\":\"waiting\""), {signal});
        ASSERT_TRUE(WIFEXITED(run.status)) << signal;
        EXPECT_EQ(WEXITSTATUS(run.status), exitCode);
        // The image, the waiting event and the result: no device was reached, so there is no
        // device or progress event.
        ASSERT_EQ(run.events.size(), 3u);
        EXPECT_EQ(run.events[2].rfind("{\"event\":\"result\",\"ok\":false,\"exit_code\":" + std::to_string(exitCode) +
                                          ",\"path\":null,\"error\":\"stopped by ",
                                      0),
                  0u)
            << run.events[2];
        // One line and not two: with no transfer to protect, the warning about a second signal is
        // left out.
        EXPECT_EQ(Lines(run.err), 1) << run.err;
        EXPECT_NE(run.err.find("nothing was written to a device"), std::string::npos) << run.err;
    }
}

// One signal only warns: the transfer runs to its end (real pacing, 21 s).
TEST(CliRealPacing, SignalOneWarnsAndTheTransferFinishes) {
    SignalRun run = RunWithSignals("primary", "download " + Image() + " --json", PercentReached(1.0), {SIGTERM});
    ASSERT_TRUE(WIFEXITED(run.status));
    // The exit code is that of the finished transfer, 0, and not the 143 that a stop by SIGTERM
    // would give.
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    ASSERT_FALSE(run.events.empty());
    EXPECT_NE(run.events.back().find("\"ok\":true"), std::string::npos) << run.events.back();
    EXPECT_NE(run.events.back().find("\"complete\":true"), std::string::npos) << run.events.back();
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("SIGTERM: the download goes on"), std::string::npos) << run.err;
}

// A closed output pipe does not cut the transfer: it runs to its end, the
// loss and the result are told on stderr, and the exit code is the transfer's.
// With --json as without: the success that stderr promises does follow.
TEST(CliRealPacing, ClosedPipeLetsTheTransferFinish) {
    // The plain and the JSON run go side by side, so the test takes about as long as one transfer
    // instead of two.
    std::vector<std::thread> runs;
    for (const std::string options : {"", " --json"}) {
        // options is captured by copy, because the loop variable is gone before the thread has
        // finished with it.
        runs.emplace_back([options] {
            // Gives each run files of its own, as both write at the same time.
            const std::string name = options.empty() ? "plain" : "json";
            const std::string err = Temp("pipe-err-" + name + ".txt");
            const std::string rc = Temp("pipe-rc-" + name + ".txt");
            // The braces keep echo on the left side of the pipe, so $? is kq308's exit code and
            // not that of head. head leaves after the first line, which breaks the pipe while the
            // transfer is still running.
            const std::string command = "{ KQ308_VIRTUAL_DEVICE=primary " + std::string(Kq308Exe()) + " download " +
                                        Image() + options + " 2>" + err + "; echo $? >" + rc +
                                        "; } | head -1 >/dev/null";
            std::system(command.c_str());
            EXPECT_EQ(ReadText(rc), "0\n") << options;
            const std::string text = ReadText(err);
            EXPECT_NE(text.find("kq308: cannot write to standard output: Broken pipe; the download goes on and its "
                                "result follows here"),
                      std::string::npos)
                << options << ": " << text;
            EXPECT_NE(text.find("kq308: Download successful: 16384 bytes to virtual:0"), std::string::npos)
                << options << ": " << text;
            std::remove(err.c_str());
            std::remove(rc.c_str());
        });
    }
    // Each thread must be joined before the vector goes: destroying a std::thread that is still
    // joinable ends the whole test program.
    for (std::thread& run : runs) run.join();
}
