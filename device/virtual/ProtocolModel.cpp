// The device side of the download protocol: checks each report and pause and
// rebuilds the image.
#include "device/virtual/ProtocolModel.h"

#include <cstdio>
#include <cstring>

namespace kq308 {
namespace {

// Takes output reports one at a time, judges their timing and layout, and copies their payload
// into an image. OnReport does this in a fixed order: the gap to the previous report, then length,
// report id and padding, then the payload as the command or as the next eight image bytes. A
// departure is noted through Violation, and where nine bytes are there the payload is still used,
// so one report can add several lines. Nothing here locks, so callers that share a model between
// threads must serialize access.
constexpr std::size_t kImageBytes = 16384;
constexpr std::size_t kBytesPerReport = 8;
constexpr std::size_t kDataReports = kImageBytes / kBytesPerReport;
constexpr std::size_t kMaxViolationLines = 50;
constexpr std::uint8_t kCommand[8] = {'D', 'O', 'W', 'N', 'L', 'O', 'A', 'D'};

std::string Ms(std::chrono::nanoseconds value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(value.count()) / 1e6);
    return text;
}

}  // namespace

ProtocolModel::ProtocolModel(std::size_t reportLength, std::chrono::nanoseconds timingTolerance)
    : m_reportLength(reportLength), m_tolerance(timingTolerance), m_image(kImageBytes, 0xFF) {
    // A full run is 2049 reports and so 2048 gaps; reserving keeps the vector from reallocating
    // during it.
    m_gaps.reserve(kDataReports + 1);
}

// Counts before it looks at the cap: after 60 departures the count is 60 and 50 lines are kept.
// Verdicts must use the count, not the size of the list.
void ProtocolModel::Violation(std::string text) {
    ++m_violationCount;
    if (m_violations.size() < kMaxViolationLines) m_violations.push_back(std::move(text));
}

void ProtocolModel::OnReport(const std::uint8_t* data, std::size_t length, std::chrono::nanoseconds arrival) {
    // Numbers rejected reports too, so it can run ahead of m_data.
    const std::size_t number = m_reports++;
    const std::string name = !m_command ? "command report" : "data report " + std::to_string(m_data);

    if (number > 0) {
        const std::chrono::nanoseconds gap = arrival - m_lastArrival;
        m_gaps.push_back(gap);
        if (m_command) {
            // The pause owed before this report depends on the one before it.
            std::chrono::nanoseconds required = std::chrono::milliseconds(10);
            // m_data is still the count before this report: 0 asks for 2 ms, 1 for 200 ms, and
            // from 2 on the 10 ms above stands.
            if (m_data == 0) {
                required = std::chrono::milliseconds(2);
                m_gapAfterCommand = gap;
            } else if (m_data == 1) {
                required = std::chrono::milliseconds(200);
                m_gapAfterFirst = gap;
            } else if (m_shortestData.count() < 0 || gap < m_shortestData) {
                // A negative value means nothing measured yet, so the first gap is taken whatever
                // its size.
                m_shortestData = gap;
            }
            // With a tolerance of 1 ms, a gap of 9.2 ms passes for 10 ms (10.2 is enough) and 8.9
            // ms does not.
            if (gap + m_tolerance < required)
                Violation(name + " came " + Ms(gap) + " after the previous report; at least " + Ms(required) +
                          " required");
        }
    }
    // Set before the early returns below, so the next gap is measured from this report even if it
    // is rejected.
    m_lastArrival = arrival;

    if (length != m_reportLength)
        Violation(name + " has " + std::to_string(length) + " bytes; the report length is " +
                  std::to_string(m_reportLength));
    // Nine bytes, the report id and eight of payload, are what the reads below need.
    if (length < 1 + kBytesPerReport) {
        Violation(name + " is too short to carry anything");
        return;
    }
    if (data[0] != 0x00) Violation(name + " has report id " + std::to_string(data[0]) + ", not 0");
    const std::size_t checked = length < m_reportLength ? length : m_reportLength;
    for (std::size_t i = 1 + kBytesPerReport; i < checked; ++i) {
        if (data[i] != 0) {
            Violation(name + " has a non-zero padding byte at offset " + std::to_string(i));
            break;
        }
    }

    if (!m_command) {
        if (std::memcmp(data + 1, kCommand, sizeof kCommand) != 0) {
            Violation("report " + std::to_string(number) + " came before the DOWNLOAD command and was ignored");
            return;
        }
        m_command = true;
        return;
    }
    // Keeps the copy below inside the image; data report 2047 fills its last bytes, 16376 to
    // 16383.
    if (m_data >= kDataReports) {
        Violation("report " + std::to_string(number) + " came after the image was complete");
        return;
    }
    std::memcpy(m_image.data() + m_data * kBytesPerReport, data + 1, kBytesPerReport);
    ++m_data;
}

bool ProtocolModel::CommandReceived() const {
    return m_command;
}

std::size_t ProtocolModel::DataReportsReceived() const {
    return m_data;
}

bool ProtocolModel::IsComplete() const {
    return m_command && m_data == kDataReports;
}

const std::vector<std::uint8_t>& ProtocolModel::Image() const {
    return m_image;
}

// The largest sum, 16384 * 255 = 4177920, fits in unsigned. Bytes not yet received count as 0xFF,
// so an untouched image gives 0xC000.
int ProtocolModel::Checksum() const {
    unsigned sum = 0;
    for (std::uint8_t byte : m_image) sum += byte;
    return static_cast<int>(sum & 0xFFFFu);
}

const std::vector<std::string>& ProtocolModel::Violations() const {
    return m_violations;
}

std::size_t ProtocolModel::ViolationCount() const {
    return m_violationCount;
}

std::chrono::nanoseconds ProtocolModel::ShortestGapAfterCommand() const {
    return m_gapAfterCommand;
}

std::chrono::nanoseconds ProtocolModel::GapAfterFirstData() const {
    return m_gapAfterFirst;
}

std::chrono::nanoseconds ProtocolModel::ShortestGapBetweenData() const {
    return m_shortestData;
}

const std::vector<std::chrono::nanoseconds>& ProtocolModel::Gaps() const {
    return m_gaps;
}

bool ProtocolModel::Passed() const {
    return IsComplete() && m_violationCount == 0;
}

std::string ProtocolModel::Summary() const {
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%04X", static_cast<unsigned>(Checksum()));
    std::string text = IsComplete() ? "complete" : "incomplete";
    text += ": command " + std::string(m_command ? "received" : "missing") + ", " + std::to_string(m_data) + " of " +
            std::to_string(kDataReports) + " data reports, checksum " + checksum + ", ";
    if (m_violationCount == 0) return text + "no violations";
    return text + std::to_string(m_violationCount) + " violation(s), first: " + m_violations.front();
}

}  // namespace kq308
