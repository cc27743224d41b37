/*
 * Judges what an emulated device recorded against what the test expected of it. JudgeDevice picks
 * the checks by expectation: most cases need just the counts of opens and reports, while a full or
 * partial transfer goes through CheckTransfer. That compares bytes, then pauses, then replays the
 * reports into the protocol model. Each check adds lines to one shared Judgement and can only turn
 * passed to false, so a later success never hides an earlier failure.
 */
#include "tests/e2e/emulator/DeviceVerdict.h"

#include <algorithm>
#include <cstdio>

#include "device/virtual/ProtocolModel.h"

namespace e2e {

namespace {

// The two constants belong together: 2048 reports of 8 bytes make 16384.
constexpr std::size_t kDataReports = 2048;
constexpr std::size_t kImageSize = 16384;

std::string Format(const char* fmt, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

double Ms(std::chrono::nanoseconds value) {
    return static_cast<double>(value.count()) / 1e6;
}

// The sum is kept to 16 bits: 16384 bytes of FF add up to 3FC000 hex and give C000.
int ByteSum(const std::vector<std::uint8_t>& bytes) {
    unsigned sum = 0;
    for (auto b : bytes) sum += b;
    return static_cast<int>(sum & 0xFFFF);
}

// The pause that must precede report k (k >= 1): 2 ms after the command,
// 200 ms after data report 0, 10 ms after every later one.
std::chrono::milliseconds RequiredGapBefore(std::size_t k) {
    if (k == 1) return std::chrono::milliseconds{2};
    if (k == 2) return std::chrono::milliseconds{200};
    return std::chrono::milliseconds{10};
}

// With wholeImage false the reports may stop early, but those that came must still match from the
// start.
void CheckTransfer(const UhidDevice& device, bool wholeImage, std::size_t reportLength,
                   const std::vector<std::uint8_t>& expectedImage, std::chrono::nanoseconds tolerance, Judgement& j) {
    const auto& outputs = device.Outputs();
    const std::size_t expectedCount = 1 + kDataReports;
    if (wholeImage && outputs.size() != expectedCount) {
        j.passed = false;
        j.lines.push_back(Format("FAIL %zu reports received, expected %zu", outputs.size(), expectedCount));
    }
    if (outputs.size() > expectedCount) {
        j.passed = false;
        j.lines.push_back(Format("FAIL more reports than a transfer has (%zu)", outputs.size()));
    }

    std::size_t mismatches = 0;
    // The second bound guards the image: report 2049 would start at offset 16384, past its end.
    for (std::size_t k = 0; k < outputs.size() && k < expectedCount; ++k) {
        if (outputs[k].data == ExpectedReport(k, reportLength, expectedImage)) continue;
        // Only the first five differences are printed, though all are counted, so a shifted
        // transfer does not flood the output.
        if (mismatches++ < 5) {
            j.lines.push_back(Format("FAIL report %zu (%s) differs: %zu bytes, first bytes %02X %02X %02X", k,
                                     k == 0 ? "command" : "data", outputs[k].data.size(),
                                     outputs[k].data.empty() ? 0 : outputs[k].data[0],
                                     outputs[k].data.size() > 1 ? outputs[k].data[1] : 0,
                                     outputs[k].data.size() > 2 ? outputs[k].data[2] : 0));
        }
    }
    if (mismatches) {
        j.passed = false;
        j.lines.push_back(Format("FAIL %zu reports not byte-exact", mismatches));
    } else {
        j.lines.push_back(Format("ok   all %zu reports byte-exact (L=%zu)", outputs.size(), reportLength));
    }

    // Shortest pause per kind, measured here on arrival.
    std::chrono::nanoseconds shortest[3] = {std::chrono::nanoseconds::max(), std::chrono::nanoseconds::max(),
                                            std::chrono::nanoseconds::max()};
    // Holds the index of the report that ended the shortest pause, to find it in a log.
    std::size_t shortestAt[3] = {0, 0, 0};
    std::size_t tooShort = 0;
    for (std::size_t k = 1; k < outputs.size(); ++k) {
        const auto gap = outputs[k].arrival - outputs[k - 1].arrival;
        const int kind = k == 1 ? 0 : (k == 2 ? 1 : 2);
        if (gap < shortest[kind]) {
            shortest[kind] = gap;
            shortestAt[kind] = k;
        }
        // The tolerance is granted to the measured pause: with 0.5 ms, a pause of 9.6 ms passes
        // for 10 ms and one of 9.4 ms is counted.
        if (gap + tolerance < RequiredGapBefore(k)) ++tooShort;
    }
    const char* names[3] = {"after command (2 ms)", "after data 0 (200 ms)", "between data (10 ms)"};
    for (int kind = 0; kind < 3; ++kind) {
        // Still at max means that no pause of this kind occurred, as in a transfer cut off early.
        if (shortest[kind] == std::chrono::nanoseconds::max()) continue;
        j.lines.push_back(
            Format("gap  shortest %s: %.3f ms before report %zu", names[kind], Ms(shortest[kind]), shortestAt[kind]));
    }
    if (tooShort) {
        j.passed = false;
        j.lines.push_back(Format("FAIL %zu pauses shorter than required (tolerance %.3f ms)", tooShort, Ms(tolerance)));
    }
    if (outputs.size() > 1) {
        j.lines.push_back(
            Format("time first to last report: %.3f s", Ms(outputs.back().arrival - outputs.front().arrival) / 1000.0));
    }

    // The device-side protocol model, as the virtual device uses it.
    kq308::ProtocolModel model(reportLength, tolerance);
    // The replay passes the recorded arrival times, so the model judges the real pauses and not
    // the speed of this loop.
    for (const auto& report : outputs) model.OnReport(report.data.data(), report.data.size(), report.arrival);
    j.lines.push_back("model " + model.Summary());
    for (const auto& violation : model.Violations()) {
        j.passed = false;
        j.lines.push_back("FAIL model: " + violation);
    }
    // Violations count against a partial transfer too, but completion, image and checksum are
    // asked only of a whole one.
    if (wholeImage) {
        if (!model.Passed()) {
            j.passed = false;
            j.lines.push_back("FAIL model did not pass");
        }
        const bool imageExact = model.Image() == expectedImage;
        const int expectedSum = ByteSum(expectedImage);
        j.lines.push_back(Format("%s image %s, checksum %04X (expected %04X)", imageExact ? "ok  " : "FAIL",
                                 imageExact ? "byte-exact" : "differs", model.Checksum(), expectedSum));
        if (!imageExact || model.Checksum() != expectedSum) j.passed = false;
    }
}

}  // namespace

// Byte 0 stays 0 as the report id, eight bytes follow, and the rest is zero padding. Index 1 takes
// the image from offset 0, index 2048 from 16376. Nothing is checked here: reportLength must be at
// least 9 and the image must reach offset + 8.
std::vector<std::uint8_t> ExpectedReport(std::size_t index, std::size_t reportLength,
                                         const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> report(reportLength, 0x00);
    static const char kCommand[] = "DOWNLOAD";
    if (index == 0) {
        // The count of 8 leaves out the literal's closing null.
        std::copy(kCommand, kCommand + 8, report.begin() + 1);
    } else {
        const std::size_t offset = (index - 1) * 8;
        std::copy(image.begin() + static_cast<long>(offset), image.begin() + static_cast<long>(offset + 8),
                  report.begin() + 1);
    }
    return report;
}

Judgement JudgeDevice(const UhidDevice& device, Expectation expectation, std::size_t reportLength,
                      const std::vector<std::uint8_t>& expectedImage, std::chrono::nanoseconds tolerance) {
    Judgement j;
    const std::size_t opens = device.Opens().size();
    const std::size_t outputs = device.Outputs().size();
    switch (expectation) {
    case Expectation::Image:
    case Expectation::Prefix:
        // This must come before CheckTransfer, which reads the image without checking its size.
        if (expectedImage.size() != kImageSize) {
            j.passed = false;
            j.lines.push_back("FAIL no expected image given");
            return j;
        }
        if (opens == 0) {
            j.passed = false;
            j.lines.push_back("FAIL never opened");
        }
        // Runs even when the device was never opened, so the report still shows what arrived.
        CheckTransfer(device, expectation == Expectation::Image, reportLength, expectedImage, tolerance, j);
        break;
    case Expectation::Refused:
        // Both halves matter: a device that was never opened fails here too, as the refusal has to
        // follow an open.
        if (opens == 0 || outputs != 0) {
            j.passed = false;
            j.lines.push_back(
                Format("FAIL expected opened and nothing written: %zu opens, %zu reports", opens, outputs));
        } else {
            j.lines.push_back("ok   opened, nothing written");
        }
        break;
    case Expectation::Never:
        if (opens != 0 || outputs != 0) {
            j.passed = false;
            j.lines.push_back(Format("FAIL expected never opened: %zu opens, %zu reports", opens, outputs));
        } else {
            j.lines.push_back("ok   never opened");
        }
        break;
    // Opens are reported but not judged, unlike the two cases above.
    case Expectation::Nothing:
        if (outputs != 0) {
            j.passed = false;
            j.lines.push_back(Format("FAIL expected nothing written: %zu reports (%zu opens)", outputs, opens));
        } else {
            j.lines.push_back(Format("ok   nothing written (%zu opens)", opens));
        }
        break;
    case Expectation::Any:
        break;
    }
    return j;
}

}  // namespace e2e
