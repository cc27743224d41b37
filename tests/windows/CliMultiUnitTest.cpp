// kq308.exe download --all and station under Wine, on virtual devices with
// real pacing: each unit's image and the summary, the station's log, Ctrl-C
// through the console, and the live lines on a console. A whole transfer takes
// about 21 s, so the long runs start together before the first test and each
// test checks its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/JsonEvents.h"
#include "tests/support/JsonLines.h"

namespace {

using Json = nlohmann::json;
using kq308::test::JsonLines;

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

std::string g_kq308, g_image, g_work;      // from the command line
constexpr const char* kImage = "IMAGE";    // in a run's arguments: its own copy of the image
constexpr const char* kChecksum = "C4DC";  // of res/samples/demo.hex
constexpr DWORD kRunMs = 120000;           // a run's limit: 21 s of pacing on a slow, shared machine

std::string WindowsPath(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
    for (const DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(20))
        if (condition()) return true;
    return condition();
}

// Lines without their ends; `crlf` counts those that ended in CR LF.
std::vector<std::string> SplitLines(const std::string& text, int* crlf = nullptr) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            if (crlf) ++*crlf;
        }
        lines.push_back(line);
    }
    return lines;
}

// One kq308.exe run, with a copy of the image of its own: kq308.exe reads
// the image without sharing it, so runs that start at the same moment would
// refuse each other's file. Output: standard output and error to files (no console:
// a Ctrl-C sent to another run's console never reaches it); OwnConsole: the
// same, with a console of its own to send Ctrl-C to; Screen: on this
// process's console, which is its standard output and error.
class RunningCli {
public:
    enum class Mode { Output, OwnConsole, Screen };

    RunningCli(const std::string& name, const std::string& devices, const std::vector<std::string>& args,
               Mode mode = Mode::Output)
        : m_strOut(g_work + "\\" + name + ".out"),
          m_strErr(g_work + "\\" + name + ".err"),
          m_strImage(g_work + "\\" + name + ".hex") {
        CopyFileA(g_image.c_str(), m_strImage.c_str(), FALSE);
        std::string command = "\"" + g_kq308 + "\"";
        for (const std::string& a : args) command += " \"" + (a == kImage ? m_strImage : a) + "\"";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const auto open = [&](const char* path, DWORD access, DWORD disposition) {
            return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition, 0, nullptr);
        };
        HANDLE files[3];
        if (mode == Mode::Screen) {
            files[0] = open("CONIN$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
            files[1] = open("CONOUT$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
            files[2] = open("CONOUT$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
        } else {
            files[0] = open("NUL", GENERIC_READ, OPEN_EXISTING);
            files[1] = open(m_strOut.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
            files[2] = open(m_strErr.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
        }
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = files[0];
        startup.hStdOutput = files[1];
        startup.hStdError = files[2];
        const DWORD flags = mode == Mode::Output ? DETACHED_PROCESS : mode == Mode::OwnConsole ? CREATE_NEW_CONSOLE : 0;
        SetEnvironmentVariableA("KQ308_VIRTUAL_DEVICE", devices.c_str());
        if (!CreateProcessA(g_kq308.c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
                            &m_Process))
            m_Process = PROCESS_INFORMATION{};
        SetEnvironmentVariableA("KQ308_VIRTUAL_DEVICE", nullptr);
        for (HANDLE file : files)
            if (file && file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    ~RunningCli() {
        if (!m_Process.hProcess) return;
        if (WaitForSingleObject(m_Process.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(m_Process.hProcess, 99);
        CloseHandle(m_Process.hThread);
        CloseHandle(m_Process.hProcess);
    }
    RunningCli(const RunningCli&) = delete;
    RunningCli& operator=(const RunningCli&) = delete;

    bool Started() const { return m_Process.hProcess != nullptr; }
    DWORD Pid() const { return m_Process.dwProcessId; }
    bool Running() const { return WaitForSingleObject(m_Process.hProcess, 0) == WAIT_TIMEOUT; }
    // The exit code, or -1 when it did not end in time.
    long ExitCode(DWORD timeoutMs = kRunMs) {
        if (!Started() || WaitForSingleObject(m_Process.hProcess, timeoutMs) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(m_Process.hProcess, &code);
        return static_cast<long>(code);
    }
    std::string Out() const { return ReadAll(m_strOut); }
    std::string Err() const { return ReadAll(m_strErr); }
    const std::string& Image() const { return m_strImage; }

private:
    std::string m_strOut, m_strErr, m_strImage;
    PROCESS_INFORMATION m_Process{};
};

BOOL WINAPI IgnoreCtrlC(DWORD event) {
    return event == CTRL_C_EVENT;
}

// Ctrl-C as a user types it: a CTRL_C_EVENT to every process of the run's
// console (this one included, which ignores it), `times` times, each after
// kq308 has told of the one before on stderr (two at once may be seen as one).
bool SendCtrlC(const RunningCli& run, int times) {
    FreeConsole();  // Wine gives a program started without a terminal a console handle that is none
    if (!AttachConsole(run.Pid())) return false;
    SetConsoleCtrlHandler(IgnoreCtrlC, TRUE);
    bool sent = true;
    const auto errLines = [&] {
        const std::string err = run.Err();
        return std::count(err.begin(), err.end(), '\n');
    };
    for (int i = 0; i < times; ++i) {
        const auto told = errLines();
        sent &= GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
        if (i + 1 < times) WaitFor([&] { return errLines() > told; }, kRunMs);
    }
    FreeConsole();
    return sent;
}

// The text of a console's screen buffer, a string per row, blanks at the end cut.
std::vector<std::string> ScreenRows(HANDLE screen) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::vector<std::string> rows;
    if (!GetConsoleScreenBufferInfo(screen, &info)) return rows;
    std::string row(static_cast<std::size_t>(info.dwSize.X), ' ');
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterA(screen, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &read);
        std::string text = row.substr(0, read);
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(text);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

std::string Joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

// The long runs, started together before the first test.
struct LongRuns {
    // Three primary units and a legacy one; B fails at data report 500.
    RunningCli allJson{"all-json",
                       "primary:serial=A:len=65,primary:serial=B:fail-write=501,legacy:serial=L,primary:serial=C",
                       {"download", kImage, "--all", "--json"}};
    RunningCli allPlain{
        "all-plain", "primary:serial=A,legacy:serial=L,primary:serial=B:fail-write=30", {"download", kImage, "--all"}};
    // Unit A fails at once, stays until 2.5 s, is plugged in again at 3.5 s and
    // stays; the unit at location 2-1 (no serial) is written whole; the legacy
    // unit stays and is refused once; the unit at 7 s is past --count.
    std::string log = g_work + "\\station.jsonl";
    bool logReady = [this] {
        std::ofstream(log, std::ios::binary) << "{\"earlier\":true}\n";  // appended to, never replaced
        return true;
    }();
    RunningCli station{"station",
                       "primary:serial=A:fail-write=20:leave=2500:appear=3500,primary:location=2-1:appear=300,"
                       "legacy:serial=L:appear=400,primary:serial=Z:appear=7000",
                       {"station", kImage, "--json", "--count", "4", "--log", log}};
    // One Ctrl-C during a transfer: no new unit (B comes at 15 s), A finishes whole.
    RunningCli stationOneCtrlC{"station-ctrl-c",
                               "primary:serial=A,primary:serial=B:appear=15000",
                               {"station", kImage, "--json"},
                               RunningCli::Mode::OwnConsole};
    bool ctrlCSent = false;
};
LongRuns* g_runs = nullptr;

class LongRunsEnvironment : public testing::Environment {
public:
    void SetUp() override {
        g_runs = new LongRuns;
        // The first Ctrl-C once A's transfer has begun, long before B comes.
        RunningCli& run = g_runs->stationOneCtrlC;
        if (WaitFor([&] { return run.Out().find("\"event\":\"progress\"") != std::string::npos; }, kRunMs))
            g_runs->ctrlCSent = SendCtrlC(run, 1);
    }
    void TearDown() override {
        delete g_runs;
        g_runs = nullptr;
    }
};

void ExpectExactImage(const Json& result) {
    EXPECT_EQ(result["ok"], true) << result;
    EXPECT_EQ(result["virtual_device"],
              Json::parse(std::string(R"({"complete":true,"checksum":")") + kChecksum + R"(","violations":0})"))
        << result;
    EXPECT_GE(result["seconds"].get<double>(), 20.672) << result;  // 2 + 200 + 2047 * 10 ms of pauses
}

}  // namespace

// Each line of the station's log is on the disk when its unit ends, in the
// order of fields the README gives, ending in LF as written.
TEST(CliMultiUnit, StationLogsEachUnitOncePerPlug) {
    RunningCli& run = g_runs->station;
    ASSERT_TRUE(run.Started());
    // A's first plug and the legacy unit are logged while the unit at 2-1 is
    // still being written.
    ASSERT_TRUE(WaitFor([&] { return SplitLines(ReadAll(g_runs->log)).size() >= 3; }, kRunMs)) << ReadAll(g_runs->log);
    EXPECT_TRUE(run.Running());

    EXPECT_EQ(run.ExitCode(), 4) << run.Err();
    const std::vector<Json> events = JsonLines(run.Out());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), Json::parse(R"({"event":"summary","ok":1,"failed":3,"exit_code":4})"));
    for (const Json& event : events) {
        if (event["event"] == "result" && event["path"] == "virtual:1") ExpectExactImage(event);
        EXPECT_FALSE(event["event"] == "progress" && event["path"] == "virtual:2") << event;  // refused: no transfer
    }

    const std::string text = ReadAll(g_runs->log);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::vector<std::string> lines = SplitLines(text);
    ASSERT_EQ(lines.size(), 5u) << text;
    EXPECT_EQ(lines[0], "{\"earlier\":true}");
    std::map<std::string, int> perPath;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const nlohmann::ordered_json record = nlohmann::ordered_json::parse(lines[i]);
        ++perPath[record["path"]];
        std::vector<std::string> keys;
        for (const auto& item : record.items()) keys.push_back(item.key());
        std::vector<std::string> expected = {"time",     "record_id", "host",      "sequence",   "path",
                                             "serial",   "location",  "vendor_id", "product_id", "image",
                                             "checksum", "sha256",    "ok",        "seconds"};
        if (record["ok"] == false) expected.push_back("error");
        EXPECT_EQ(keys, expected) << lines[i];
        EXPECT_EQ(record["image"], run.Image());
        EXPECT_EQ(record["checksum"], kChecksum);
        const std::string time = record["time"];
        EXPECT_TRUE(time.size() == 20 && time[4] == '-' && time[10] == 'T' && time.back() == 'Z') << time;
        if (record["path"] == "virtual:0") {
            EXPECT_EQ(record["serial"], "A");
            EXPECT_NE(record["error"].get<std::string>().find("writing data report 19 of 2048 failed"),
                      std::string::npos);
        } else if (record["path"] == "virtual:1") {
            EXPECT_EQ(record["ok"], true);
            EXPECT_EQ(record["serial"], nullptr);
            EXPECT_EQ(record["location"], "2-1");
            EXPECT_EQ(record["vendor_id"], "0e8f");
            EXPECT_EQ(record["product_id"], "310d");
            EXPECT_GE(record["seconds"].get<double>(), 20.672);
        } else {
            EXPECT_EQ(record["product_id"], "0120");
            EXPECT_NE(record["error"].get<std::string>().find("legacy device"), std::string::npos);
        }
    }
    // A once per plug (two plugs), the others once though they stay; Z is past --count.
    EXPECT_EQ(perPath, (std::map<std::string, int>{{"virtual:0", 2}, {"virtual:1", 1}, {"virtual:2", 1}}));
}

// One unit failing half-way leaves the others' images whole; the legacy unit
// is refused without a transfer.
TEST(CliMultiUnit, AllJsonOneFailingMidway) {
    RunningCli& run = g_runs->allJson;
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.ExitCode(), 4) << run.Err();
    int crlf = 0;
    const std::vector<std::string> lines = SplitLines(run.Out(), &crlf);
    EXPECT_EQ(crlf, static_cast<int>(lines.size()));  // standard output is text: CR LF
    std::map<std::string, Json> results;
    std::map<std::string, int> progress;
    Json last;
    for (const std::string& line : lines) {
        last = Json::parse(line);
        if (last["event"] == "result") results[last["path"]] = last;
        if (last["event"] == "progress") ++progress[last["path"]];
    }
    EXPECT_EQ(last, Json::parse(R"({"event":"summary","ok":2,"failed":2,"exit_code":4})"));
    ASSERT_EQ(results.size(), 4u) << run.Out();
    for (const char* ok : {"virtual:0", "virtual:3"}) ExpectExactImage(results[ok]);
    EXPECT_EQ(results["virtual:0"]["serial"], "A");
    EXPECT_EQ(results["virtual:3"]["serial"], "C");
    EXPECT_NE(results["virtual:1"]["error"].get<std::string>().find("writing data report 500 of 2048 failed"),
              std::string::npos)
        << results["virtual:1"];
    EXPECT_EQ(results["virtual:1"]["virtual_device"]["complete"], false);
    EXPECT_NE(results["virtual:2"]["error"].get<std::string>().find("legacy device"), std::string::npos);
    EXPECT_EQ(progress.count("virtual:2"), 0u);
    EXPECT_EQ(SplitLines(run.Err()).size(), 2u) << run.Err();  // a line per failure
}

// Without a console: plain lines, no escape sequence, then the table.
TEST(CliMultiUnit, AllPlainTable) {
    RunningCli& run = g_runs->allPlain;
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.ExitCode(), 4) << run.Err();
    const std::string out = run.Out();
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    const std::vector<std::string> lines = SplitLines(out);
    const auto has = [&](const std::string& prefix) {
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has("Progress: virtual:0 (serial A) 50%")) << out;
    EXPECT_FALSE(has("Progress: virtual:1 ")) << out;
    EXPECT_TRUE(has("Download successful: 16384 bytes to virtual:0 (serial A) in ")) << out;
    ASSERT_GE(lines.size(), 5u) << out;
    EXPECT_EQ(lines[lines.size() - 5], "device     serial  result   seconds");
    EXPECT_EQ(lines[lines.size() - 4].substr(0, 28), "virtual:1  L       refused  ");
    EXPECT_EQ(lines[lines.size() - 3].substr(0, 28), "virtual:2  B       failed   ");
    EXPECT_EQ(lines[lines.size() - 2].substr(0, 28), "virtual:0  A       ok       ");
    EXPECT_EQ(lines.back(), "1 ok, 2 failed");
}

// Ctrl-C from the console: the first ends the waiting and lets the transfer in
// progress finish; a second stops it after its current report.
TEST(CliMultiUnit, StationCtrlC) {
    RunningCli& once = g_runs->stationOneCtrlC;
    ASSERT_TRUE(once.Started());
    ASSERT_TRUE(g_runs->ctrlCSent) << "no Ctrl-C could be sent: " << once.Out();

    RunningCli twice("station-ctrl-c-twice", "primary:serial=A", {"station", kImage, "--json"},
                     RunningCli::Mode::OwnConsole);
    // The number is compared: a loaded machine may report 1.97 and then 3.02.
    ASSERT_TRUE(WaitFor(
        [&] {
            std::istringstream lines(twice.Out());
            for (std::string line; std::getline(lines, line);)
                if (kq308::test::ProgressReached(line, 2.0)) return true;
            return false;
        },
        kRunMs))
        << twice.Out();
    ASSERT_TRUE(SendCtrlC(twice, 2));
    EXPECT_EQ(twice.ExitCode(), 130) << twice.Err();
    const std::vector<Json> cut = JsonLines(twice.Out());
    ASSERT_GE(cut.size(), 2u);
    const Json& result = cut[cut.size() - 2];
    EXPECT_EQ(result["event"], "result") << result;
    EXPECT_EQ(result["signal"], "Ctrl-C") << result;
    EXPECT_EQ(result["partial_image"], true) << result;
    EXPECT_EQ(result["virtual_device"]["complete"], false) << result;
    EXPECT_EQ(result["virtual_device"]["violations"], 0) << result;  // a clean prefix: no report was cut
    EXPECT_NE(twice.Err().find("Ctrl-C: no new units are taken"), std::string::npos) << twice.Err();
    EXPECT_NE(twice.Err().find("stopped by Ctrl-C at "), std::string::npos) << twice.Err();

    EXPECT_EQ(once.ExitCode(), 0) << once.Err();
    const std::vector<Json> events = JsonLines(once.Out());
    ASSERT_GE(events.size(), 2u);
    ExpectExactImage(events[events.size() - 2]);
    EXPECT_EQ(events[events.size() - 2]["serial"], "A");
    EXPECT_EQ(events.back(), Json::parse(R"({"event":"summary","ok":1,"failed":0,"exit_code":0})"));
    EXPECT_NE(once.Err().find("Ctrl-C: no new units are taken"), std::string::npos) << once.Err();
}

// Whether the console obeys cursor sequences with virtual-terminal processing
// on: "ab", two columns back, "c" reads "cb" when it does.
bool ConsoleObeysSequences(HANDLE screen) {
    DWORD mode = 0;
    GetConsoleMode(screen, &mode);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(screen, &info);
    SetConsoleMode(screen, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    DWORD n = 0;
    WriteConsoleA(screen, "ab\x1b[2Dc", 7, &n, nullptr);
    SetConsoleMode(screen, mode);
    char shown[2] = {};
    ReadConsoleOutputCharacterA(screen, shown, 2, info.dwCursorPosition, &n);
    FillConsoleOutputCharacterA(screen, ' ', 16, info.dwCursorPosition, &n);
    SetConsoleCursorPosition(screen, info.dwCursorPosition);
    return shown[0] == 'c' && shown[1] == 'b';
}

// On a console that obeys cursor sequences the units' lines are drawn in
// place and erased before the table; on one that does not (Wine's) they are
// plain lines. Never a sequence shown as text, and the console's mode is as
// it was when kq308 ends.
TEST(CliMultiUnit, ConsoleLiveLines) {
    struct Case {
        const char* name;
        const char* devices;
        std::vector<std::string> args;
        const char* liveRow;   // a row while units run, drawn in place
        const char* plainRow;  // the same as a plain line
        const char* doneRow;   // shown once every unit is done; the station then gets Ctrl-C
        const char* summary;   // the last row
    };
    const Case cases[] = {
        {"console-all",
         "legacy:serial=L,primary:serial=A:fail-write=150,primary:serial=B:fail-write=250",
         {"download", kImage, "--all"},
         "virtual:2 (serial B)    ",
         "Progress: virtual:2 (serial B) 0%",
         nullptr,
         "0 ok, 3 failed"},
        {"console-station",
         "legacy:serial=L,primary:serial=A:fail-write=100",
         {"station", kImage},
         "flashed 0, failed 1, refused 1; waiting for units (Ctrl-C ends)",
         "Progress: virtual:1 (serial A) 0%",
         "kq308: download to virtual:1 failed",
         "0 ok, 2 failed"},
    };
    for (const Case& c : cases) {
        // A new console for each case, shared with kq308.exe.
        FreeConsole();
        ASSERT_TRUE(AllocConsole()) << c.name;
        SetConsoleCtrlHandler(IgnoreCtrlC, TRUE);
        HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        const bool live = ConsoleObeysSequences(screen);
        DWORD before = 0, after = 0;
        EXPECT_TRUE(GetConsoleMode(screen, &before));
        EXPECT_EQ(before & ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0u) << c.name;
        RunningCli run(c.name, c.devices, c.args, RunningCli::Mode::Screen);
        ASSERT_TRUE(run.Started()) << c.name;

        bool sawRow = false, done = false;
        std::string garbage;
        // last: the screen once kq308 has ended. Before that a row holding only
        // kq308's probe of the console (a colour reset, blanked again at once on
        // a console that prints it) may be caught between its write and its
        // blanking; the last screen must show it no more.
        const auto look = [&](bool last = false) {
            const std::vector<std::string> rows = ScreenRows(screen);
            for (const std::string& row : rows) {
                sawRow |= row.rfind(live ? c.liveRow : c.plainRow, 0) == 0;
                done |= c.doneRow && row.rfind(c.doneRow, 0) == 0;
                if (!last && row == "\x1b[0m") continue;
                if (row.find('\x1b') != std::string::npos || row.find("[2K") != std::string::npos ||
                    row.find("[J") != std::string::npos || row.find("[0m") != std::string::npos)
                    garbage = row;
            }
            return rows;
        };
        if (c.doneRow) {
            EXPECT_TRUE(WaitFor(
                [&] {
                    look();
                    return done && (sawRow || !live);
                },
                kRunMs))
                << c.name << ":\n"
                << Joined(ScreenRows(screen));
            GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        }
        while (run.Running()) {
            look();
            Sleep(50);
        }
        const std::vector<std::string> rows = look(true);
        const std::string text = Joined(rows);
        EXPECT_EQ(run.ExitCode(0), 4) << c.name;
        EXPECT_TRUE(sawRow) << c.name << (live ? " (live lines)" : " (plain lines)") << ":\n" << text;
        EXPECT_EQ(garbage, "") << c.name;
        EXPECT_TRUE(GetConsoleMode(screen, &after));
        EXPECT_EQ(after, before) << c.name;
        // Live lines are erased, not left above the table.
        if (live) {
            EXPECT_EQ(text.find(" %\n"), std::string::npos) << c.name << ":\n" << text;
        }
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back(), c.summary) << c.name << ":\n" << text;
        EXPECT_NE(text.find("virtual:0  L       refused"), std::string::npos) << c.name << ":\n" << text;
        CloseHandle(screen);
        FreeConsole();
    }
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s kq308.exe IMAGE WORK-FOLDER\n", argv[0]);
        return 2;
    }
    g_kq308 = WindowsPath(argv[1]);
    g_image = WindowsPath(argv[2]);
    g_work = WindowsPath(argv[3]);
    CreateDirectoryA(g_work.c_str(), nullptr);
    testing::AddGlobalTestEnvironment(new LongRunsEnvironment);
    return RUN_ALL_TESTS();
}
