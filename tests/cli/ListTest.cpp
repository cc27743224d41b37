// kq308 list, run as a user runs it, on virtual devices.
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

// Each case fixes the exit code, standard output and stderr of one run. Comparing stdout whole
// also catches a change in spacing, field order or the final newline.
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
    // Paths count every entry of the device list, also those that list leaves out: in the first
    // case "other" takes virtual:0 without being shown, so the output starts at virtual:1. A
    // device without len= reports length 9, and a missing serial or location is "-" in plain text
    // but null in JSON.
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
        SCOPED_TRACE(c.name);
        Result r = Kq308(c.deviceList, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.whole) {
            EXPECT_EQ(r.out, c.out);
        } else {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        }
        // An expected error must be the only line on stderr; without one, any output there fails
        // the case.
        if (c.error) {
            EXPECT_EQ(Lines(r.err), 1) << r.err;
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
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
    // Exit code 3 means that no device could be opened, 4 that download got one and then failed on
    // it. With "primary:busy,legacy" list returns 0 because the second device opens, while its
    // first line still gives the reason for the busy one; download goes on to the legacy device
    // and ends with 4. In the row after it the second primary opens and fails its first write.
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
        // Two separate processes get the same device list, so any disagreement comes from the
        // commands and not from the devices.
        Result list = Kq308(c.deviceList, "list");
        Result download = Kq308(c.deviceList, "download " + Image());
        EXPECT_EQ(list.exitCode, c.listExit) << c.deviceList << ": " << list.err;
        EXPECT_EQ(download.exitCode, c.downloadExit) << c.deviceList << ": " << download.err;
        if (c.reason) {
            // Only the first line is searched, so that a reason printed for a later device cannot
            // satisfy the check.
            EXPECT_NE(list.out.substr(0, list.out.find('\n')).find(c.reason), std::string::npos)
                << c.deviceList << ": " << list.out;
        } else {
            // A null reason stands for a list with no device lines at all, so standard output must
            // be empty.
            EXPECT_EQ(list.out, "");
        }
        // The line on stderr goes with the exit code: one when no device can be opened, none when
        // at least one can, even if another was passed over.
        EXPECT_EQ(Lines(list.err), c.listExit ? 1 : 0) << c.deviceList << ": " << list.err;
    }
}
