#pragma once
// What a KQ308 expects on the wire: the "DOWNLOAD" command report, then 2048
// data reports of eight image bytes, every report exactly L bytes with zero
// padding, and at least the required pause before each next report (2 ms
// after the command, 200 ms after data report 0, 10 ms after every later
// one). Fed by the virtual backend and by the uhid emulator of the end-to-end
// tests; it rebuilds the image and gives a verdict.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kq308 {

class ProtocolModel {
public:
    // reportLength: L, the output report length including the report-id byte.
    // timingTolerance: how much shorter than required an observed gap between
    // two arrivals may be (clock jitter of the observer); zero in unit tests.
    explicit ProtocolModel(std::size_t reportLength,
                           std::chrono::nanoseconds timingTolerance = std::chrono::nanoseconds{0});

    // One output report as the device received it; arrival on a monotonic clock.
    void OnReport(const std::uint8_t* data, std::size_t length, std::chrono::nanoseconds arrival);

    bool CommandReceived() const;
    std::size_t DataReportsReceived() const;
    bool IsComplete() const;  // the command and all 2048 data reports arrived
    // 16384 bytes as received; 0xFF where no data report arrived yet.
    const std::vector<std::uint8_t>& Image() const;
    int Checksum() const;  // byte sum of Image() modulo 65536
    // Every departure from the protocol, one readable line each.
    const std::vector<std::string>& Violations() const;
    // Shortest observed gap before data report 1, and before any later one.
    std::chrono::nanoseconds ShortestGapAfterCommand() const;
    std::chrono::nanoseconds GapAfterFirstData() const;
    std::chrono::nanoseconds ShortestGapBetweenData() const;
    // The gap before every report after the first, in arrival order.
    const std::vector<std::chrono::nanoseconds>& Gaps() const;
    // All departures, also those beyond the lines kept in Violations().
    std::size_t ViolationCount() const;
    // Complete, and nothing violated.
    bool Passed() const;
    // A one-line summary for logs and test failures.
    std::string Summary() const;

private:
    std::size_t m_reportLength;
    std::chrono::nanoseconds m_tolerance;
    bool m_command = false;
    std::size_t m_data = 0;
    std::vector<std::uint8_t> m_image;
    std::vector<std::string> m_violations;
    std::chrono::nanoseconds m_lastArrival{0};
    std::chrono::nanoseconds m_gapAfterCommand{-1};
    std::chrono::nanoseconds m_gapAfterFirst{-1};
    std::chrono::nanoseconds m_shortestData{-1};
    std::size_t m_reports = 0;
    std::size_t m_violationCount = 0;
    std::vector<std::chrono::nanoseconds> m_gaps;

    void Violation(std::string text);
};

}  // namespace kq308
