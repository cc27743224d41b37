// The immediate-stop lines are prepared per signal; one too long for its
// buffer is cut but still ends the line, so a shell prompt never joins it.
#include <gtest/gtest.h>

#include <string>

#include "cli/StopLines.h"

namespace {

using kq308::cli::PreparedStopLines;
using StopSignal = kq308::flash::StopCause;

struct Lines {
    std::string err, out;
};

TEST(StopLines, EachSignalGetsItsLinesAndLongOnesStillEndTheLine) {
    const StopSignal signals[] = {{"SIGINT", 130}, {"SIGTERM", 143}, {"SIGHUP", 129}};
    PreparedStopLines prepared[3];
    auto compose = [](const StopSignal& signal, std::string& err, std::string& out, void*) {
        const std::string name = signal.name;
        if (name == "SIGINT") err = "kq308: stopped by SIGINT\n";
        if (name == "SIGTERM") out = std::string(5000, 'x') + "\n";
        if (name == "SIGHUP") err = std::string(1024, 'y');
    };
    kq308::cli::PrepareStopLines(signals, prepared, compose, nullptr);
    const auto err = [&](int i) { return std::string(prepared[i].err, prepared[i].errLength); };
    const auto out = [&](int i) { return std::string(prepared[i].out, prepared[i].outLength); };
    EXPECT_EQ(err(0), "kq308: stopped by SIGINT\n");
    EXPECT_EQ(out(0), "");
    EXPECT_EQ(out(1), std::string(2047, 'x') + "\n");
    EXPECT_EQ(err(1), "");
    EXPECT_EQ(err(2), std::string(1023, 'y') + "\n");
}

}  // namespace
