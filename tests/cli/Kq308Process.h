#pragma once
// kq308 run as a process by the tests of its commands, with virtual devices.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/Kq308Exe.h"
#include "tests/support/JsonEvents.h"
#include "tests/support/ReadFile.h"
#include "tests/support/RunProcess.h"

namespace kq308::test {
using Result = ProcessResult;

// Per process: ctest runs several of these programs at once.
inline std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "kq308_cli_" + std::to_string(::getpid()) + "_" + name;
}

// deviceList null: KQ308_VIRTUAL_DEVICE unset. No shell: the arguments reach
// kq308 as given.
inline Result Kq308(const char* deviceList, std::vector<std::string> args) {
    args.insert(args.begin(), Kq308Exe());
    // English whatever the developer's language: the tests compare English texts.
    return kq308::test::RunProcess(
        args, {{"KQ308_VIRTUAL_DEVICE", deviceList ? std::optional<std::string>(deviceList) : std::nullopt},
               {"LC_ALL", "C"},
               {"LANGUAGE", std::nullopt}});
}

// The same with the arguments written as one line, split at blanks.
inline Result Kq308(const char* deviceList, const std::string& args) {
    std::vector<std::string> words;
    std::istringstream in(args);
    for (std::string word; in >> word;) words.push_back(word);
    return Kq308(deviceList, std::move(words));
}

inline std::string Image() {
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

inline int Lines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Signals, sent to kq308 at known points of its JSON events.
struct SignalRun {
    int status = -1;
    std::vector<std::string> events;
    std::string err;
};

using EventTrigger = std::function<bool(const std::string&)>;

inline EventTrigger Contains(std::string text) {
    return [text = std::move(text)](const std::string& line) { return line.find(text) != std::string::npos; };
}

// Reads the number: which percent a progress line shows first depends on the machine's pace.
inline EventTrigger PercentReached(double percent) {
    return [percent](const std::string& line) { return ProgressReached(line, percent); };
}

// Whether the child still runs; it is left to be reaped.
inline bool Running(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Lines kq308 wrote to stderr so far.
inline int ErrLines(const std::string& path) {
    const std::string text = ReadText(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Runs kq308 with its stdout on a pipe; at the first event that `at` accepts,
// sends the signals, each after kq308 has told of the one before (two
// signals sent at once may merge into one).
inline SignalRun RunWithSignals(const char* deviceList, const std::string& args, const EventTrigger& at,
                                const std::vector<int>& signals) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    const std::string errPath = Temp("signal-err.txt");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("KQ308_VIRTUAL_DEVICE", deviceList, 1);
        ::dup2(out[1], 1);
        FILE* err = std::fopen(errPath.c_str(), "w");
        ::dup2(fileno(err), 2);
        ::close(out[0]);
        ::execl("/bin/sh", "sh", "-c", ("exec " + std::string(Kq308Exe()) + " " + args).c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    SignalRun run;
    FILE* in = ::fdopen(out[0], "r");
    bool sent = false;
    char line[4096];
    while (std::fgets(line, sizeof line, in)) {
        run.events.emplace_back(line);
        if (!sent && at(run.events.back())) {
            sent = true;
            for (std::size_t i = 0; i < signals.size(); ++i) {
                const int told = ErrLines(errPath);
                ::kill(pid, signals[i]);
                if (i + 1 == signals.size()) break;
                // A limit that only catches a hang; the assertions then tell what went wrong.
                for (int waited = 0; waited < 60000 && ErrLines(errPath) == told && Running(pid); waited += 10)
                    ::usleep(10000);
            }
        }
    }
    std::fclose(in);
    ::waitpid(pid, &run.status, 0);
    run.err = ReadText(errPath);
    std::remove(errPath.c_str());
    return run;
}

}  // namespace kq308::test
