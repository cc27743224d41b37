// The protocol model: a correct transfer passes and rebuilds the image; each
// kind of departure is caught.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "device/virtual/ProtocolModel.h"

using kq308::ProtocolModel;
using namespace std::chrono_literals;

namespace {

// A simulated sender feeds ProtocolModel a whole transfer, one command report and 2048 data
// reports of 8 image bytes, on a clock that it advances itself, so gaps are exact to the
// nanosecond. Feed::Run builds the reports and their gaps; a test either leaves them correct or
// spoils one through a hook, then reads the model's verdict. Pattern adds the block number to
// bytes that would otherwise repeat every 256: image[0] is 0 and image[256] is 1, so swapped
// neighbouring blocks show up in the rebuilt image.
std::vector<std::uint8_t> Pattern() {
    std::vector<std::uint8_t> image(16384);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    return image;
}

struct Feed {
    std::size_t length = 9;
    std::vector<std::uint8_t> image = Pattern();
    // Lets a case spoil one report (number counts from the command, 0) or its gap.
    std::function<void(std::size_t number, std::vector<std::uint8_t>& report, std::chrono::nanoseconds& gap)> spoil;
    // Reports sent after number 2048. They match neither branch in Run and go out as all zeros.
    std::size_t extraReports = 0;

    // Builds a new model on each call and leaves the feed unchanged, so one feed can be run again
    // with another tolerance.
    ProtocolModel Run(std::chrono::nanoseconds tolerance = 0ns) const {
        ProtocolModel model(length, tolerance);
        std::chrono::nanoseconds now = 1s;
        std::chrono::nanoseconds gap = 0ns;
        for (std::size_t number = 0; number < 2049 + extraReports; ++number) {
            std::vector<std::uint8_t> report(length, 0);
            if (number == 0) {
                const char command[] = "DOWNLOAD";
                // Copies 8 characters without the terminating zero. Byte 0 stays 0 as the report
                // id.
                std::copy(command, command + 8, report.begin() + 1);
            } else if (number <= 2048) {
                // Report 1 carries image bytes 0 to 7, report 2048 bytes 16376 to 16383.
                std::copy_n(image.begin() + static_cast<long>((number - 1) * 8), 8, report.begin() + 1);
            }
            // The hook gets a copy of the gap and runs before the clock moves, so it changes the
            // time of this report; the next gap is set afresh below.
            std::chrono::nanoseconds thisGap = gap;
            if (spoil) spoil(number, report, thisGap);
            now += thisGap;
            model.OnReport(report.data(), report.size(), now);
            // The pause due before the next report: 2 ms after the command, 200 ms after the first
            // data report, then 10 ms.
            gap = number == 0 ? 2ms : number == 1 ? 200ms : 10ms;
        }
        return model;
    }
};

}  // namespace

TEST(ProtocolModel, ExactTransferPassesAndRebuildsTheImage) {
    for (std::size_t length : {9u, 33u, 65u}) {
        Feed feed;
        feed.length = length;
        const ProtocolModel model = feed.Run();
        EXPECT_TRUE(model.Passed()) << model.Summary();
        EXPECT_EQ(model.Image(), feed.image);
        EXPECT_EQ(model.DataReportsReceived(), 2048u);
        EXPECT_EQ(model.ShortestGapAfterCommand(), 2ms);
        EXPECT_EQ(model.GapAfterFirstData(), 200ms);
        EXPECT_EQ(model.ShortestGapBetweenData(), 10ms);
        EXPECT_EQ(model.Gaps().size(), 2048u);
        // Every 256 bytes of the pattern hold each value once: 64 * 0x7F80, cut to 16 bits.
        EXPECT_EQ(model.Checksum(), 0xE000);
    }
}

TEST(ProtocolModel, CatchesEachDeparture) {
    struct Case {
        const char* name;
        std::size_t at;
        std::function<void(std::vector<std::uint8_t>&, std::chrono::nanoseconds&)> change;
        const char* expected;
    };
    // The second value is the report number counted from the command, and a gap lies before its
    // report. Number 7 is data report 6, so its gap is the pause after data report 5; number 2048
    // is data report 2047, as the expected text says.
    const std::vector<Case> cases = {
        {"pause after command 1 ns short", 1, [](auto&, auto& gap) { gap = 2ms - 1ns; }, "at least 2.000 ms"},
        {"pause after data 0 short", 2, [](auto&, auto& gap) { gap = 199ms; }, "at least 200.000 ms"},
        {"pause after data 5 short", 7, [](auto&, auto& gap) { gap = 9999us; }, "at least 10.000 ms"},
        {"last pause short", 2048, [](auto&, auto& gap) { gap = 5ms; }, "data report 2047 came"},
        {"report id", 3, [](auto& r, auto&) { r[0] = 1; }, "report id 1"},
        {"long report", 5, [](auto& r, auto&) { r.push_back(0); }, "10 bytes; the report length is 9"},
        {"short report", 4, [](auto& r, auto&) { r.resize(8); }, "8 bytes"},
        {"no command", 0, [](auto& r, auto&) { r[1] = 'd'; }, "before the DOWNLOAD command"},
    };
    for (const Case& c : cases) {
        Feed feed;
        feed.spoil = [&](std::size_t number, auto& report, auto& gap) {
            if (number == c.at) c.change(report, gap);
        };
        const ProtocolModel model = feed.Run();
        EXPECT_FALSE(model.Passed()) << c.name;
        ASSERT_FALSE(model.Violations().empty()) << c.name;
        EXPECT_NE(model.Summary().find(c.expected), std::string::npos) << c.name << ": " << model.Summary();
    }
}

TEST(ProtocolModel, PaddingMustBeZeroAtTheLongestLength) {
    Feed feed;
    feed.length = 65;
    feed.spoil = [](std::size_t number, auto& report, auto&) {
        // Offset 64 is the last byte of a 65-byte report; the payload ends at offset 8.
        if (number == 100) report[64] = 0x5A;
    };
    const ProtocolModel model = feed.Run();
    EXPECT_FALSE(model.Passed());
    EXPECT_NE(model.Summary().find("padding byte at offset 64"), std::string::npos) << model.Summary();
}

TEST(ProtocolModel, ReportAfterCompletionAndMissingReports) {
    Feed extra;
    extra.extraReports = 1;
    EXPECT_NE(extra.Run().Summary().find("after the image was complete"), std::string::npos);

    ProtocolModel partial(9);
    std::vector<std::uint8_t> command = {0, 'D', 'O', 'W', 'N', 'L', 'O', 'A', 'D'};
    partial.OnReport(command.data(), command.size(), 0ns);
    EXPECT_TRUE(partial.CommandReceived());
    EXPECT_FALSE(partial.IsComplete());
    EXPECT_FALSE(partial.Passed());
    // Image bytes that have not arrived read as 0xFF.
    EXPECT_EQ(partial.Image(), std::vector<std::uint8_t>(16384, 0xFF));
}

TEST(ProtocolModel, ToleranceAllowsObserverJitterOnly) {
    Feed feed;
    feed.spoil = [](std::size_t number, auto&, auto& gap) {
        // The gap is 50 us short, which a tolerance of 100 us covers and one of 10 us does not.
        if (number == 500) gap = 10ms - 50us;
    };
    EXPECT_TRUE(feed.Run(100us).Passed());
    EXPECT_FALSE(feed.Run(10us).Passed());
}
