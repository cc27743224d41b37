// kq308's option values, run as a user runs it: what a careless command line
// or an unset shell variable gives must be a usage error (exit 2) that says in
// words what is allowed, before any device or file is touched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/cli/Kq308Exe.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

namespace {

using kq308::test::Kq308Exe;
using kq308::test::ProcessResult;
using kq308::test::TempDir;

ProcessResult Kq308(const std::string& deviceList, std::vector<std::string> args) {
    args.insert(args.begin(), Kq308Exe());
    return kq308::test::RunProcess(args, {{"KQ308_VIRTUAL_DEVICE", deviceList}});
}

int Lines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

class CliOptions : public ::testing::Test {
protected:
    void SetUp() override {
        m_image = m_dir.Write("fw.bin", std::string(16384, '\x5a'));
        std::filesystem::create_symlink(m_image, m_dir.File("link.bin"));
        std::filesystem::create_hard_link(m_image, m_dir.File("hard.bin"));
    }
    TempDir m_dir;
    std::string m_image;
};

TEST_F(CliOptions, BadValuesAreUsageErrorsThatSayWhatIsAllowed) {
    const std::string count = "--count: must be a whole number from 1 to 1000000, not ";
    struct Case {
        std::vector<std::string> args;  // after the command and the image
        std::string says;
    };
    const std::pair<const char*, std::vector<Case>> commands[] = {
        {"download",
         {
             {{"--serial", ""}, "--serial: must not be empty"},
             {{"--location", ""}, "--location: must not be empty"},
             {{"--device", ""}, "--device: must not be empty"},
             {{"--serial", "--json"}, "--serial: needs a value, not the option \"--json\""},
             {{"--device", "--all"}, "--device: needs a value, not the option \"--all\""},
             {{"--simulate-out", "--json"}, "--simulate-out: needs a value, not the option \"--json\""},
             {{"--wait", "--json"}, "--wait: needs a value, not the option \"--json\""},
         }},
        {"station",
         {
             {{"--count", "0"}, count + "\"0\""},
             {{"--count", "-1"}, count + "\"-1\""},
             {{"--count", "abc"}, count + "\"abc\""},
             {{"--count", "0x3"}, count + "\"0x3\""},
             {{"--count", "3.0"}, count + "\"3.0\""},
             {{"--count", "1000001"}, count + "\"1000001\""},
             {{"--count", "99999999999"}, count + "\"99999999999\""},
             {{"--log", "--json"}, "--log: needs a value, not the option \"--json\""},
             {{"--log", ""}, "--log: must not be empty"},
         }},
    };
    for (const auto& [command, cases] : commands) {
        for (const Case& c : cases) {
            std::vector<std::string> args{command, m_image};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const std::string name = std::string(command) + " " + c.args[0] + " \"" + c.args[1] + "\"";
            // A device present, so nothing but the refusal could stop the command.
            ProcessResult r = Kq308("primary", args);
            EXPECT_EQ(r.exitCode, 2) << name << ": " << r.err;
            EXPECT_EQ(Lines(r.err), 1) << name << ": " << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << name << ": " << r.err;
            EXPECT_EQ(r.out, "") << name;
        }
    }
    // The log stays untouched: no file named after the option was made either.
    EXPECT_FALSE(std::filesystem::exists("--json"));
}

// A count is decimal: "010" is ten units, not octal eight. Refused units end
// at once, so ten of them make a quick run.
TEST_F(CliOptions, CountWithALeadingZeroIsDecimal) {
    std::string tenRefused = "legacy";
    for (int i = 1; i < 10; ++i) tenRefused += ",legacy";
    ProcessResult r = Kq308(tenRefused, {"station", m_image, "--count", "010", "--json"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.out.find("{\"event\":\"summary\",\"ok\":0,\"failed\":10,\"exit_code\":4}"), std::string::npos) << r.out;
}

// A log that is the image would make the next run flash text; one that is
// standard output or --simulate-out would be overwritten by them. Each is
// refused before anything is written, and --json still gets its ending.
TEST_F(CliOptions, LogThatIsAnotherOutputIsRefused) {
    std::filesystem::create_directories(m_dir.File("sub"));
    const std::string out = m_dir.File("out.txt");
    const std::string received = m_dir.File("received.bin");
    struct Case {
        std::string args;
        const char* says;
        const char* ending;  // the last JSON line's event
    };
    const Case cases[] = {
        {"station " + m_image + " --count 1 --log " + m_image, "is the input file", "summary"},
        {"station " + m_image + " --log " + m_dir.File("link.bin"), "is the input file", "summary"},
        {"download " + m_image + " --log " + m_dir.File("hard.bin"), "is the input file", "result"},
        {"download " + m_image + " --all --log " + m_dir.File("sub/../fw.bin"), "is the input file", "summary"},
        {"download " + m_image + " --log " + out, "is standard output", "result"},
        {"station " + m_image + " --log " + out, "is standard output", "summary"},
        {"download " + m_image + " --simulate-out " + received + " --log " + m_dir.File("sub/../received.bin"),
         "is the --simulate-out file", "result"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(out);
        std::ofstream(received) << "old";
        const ProcessResult r = kq308::test::RunProcess(
            {"/bin/sh", "-c", "exec " + std::string(Kq308Exe()) + " " + c.args + " --json >" + out},
            {{"KQ308_VIRTUAL_DEVICE", "primary"}});
        EXPECT_EQ(r.exitCode, 2) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        std::ifstream lines(out);
        std::string line, last;
        while (std::getline(lines, line)) last = line;
        EXPECT_NE(last.find("\"event\":\"" + std::string(c.ending) + "\""), std::string::npos)
            << c.args << ": " << last;
        EXPECT_NE(last.find("\"exit_code\":2"), std::string::npos) << c.args << ": " << last;
        EXPECT_EQ(std::filesystem::file_size(m_image), 16384u) << c.args;
        EXPECT_EQ(std::filesystem::file_size(received), 3u) << c.args;
    }
}

// A FIFO would block open() until a reader came, past every signal.
TEST_F(CliOptions, LogThatIsNoFileOnDiskIsRefusedAtOnce) {
    const std::string fifo = m_dir.File("log.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ProcessResult r = Kq308("primary", {"station", m_image, "--log", fifo});
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
}

}  // namespace
