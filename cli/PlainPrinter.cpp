// Plain lines, for standard output that is not a terminal.
#include <algorithm>
#include <cstdio>

#include "cli/EventJson.h"
#include "cli/Output.h"
#include "cli/Printers.h"
#include "cli/Texts.h"
#include "device/SupportedDevices.h"
#include "image/Image.h"

namespace kq308::cli {
namespace {

std::string Seconds3(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

}  // namespace

PlainPrinter::PlainPrinter(bool single) : m_single(single), m_sink(ResultsFollowOnStderr(single)) {}

void PlainPrinter::Line(const std::string& text) {
    ClearLive();
    m_sink.Write(text);
}

void PlainPrinter::Image(const flash::ImageInfo& image) {
    const std::string release = image.version.empty() ? "" : ", release " + EscapeControls(image.version);
    Line("Image: " + EscapeControls(image.file) + release + ", checksum " + ChecksumText(image.checksum) + "\n");
}

void PlainPrinter::Waiting(double seconds) {
    if (seconds < 0) {
        Line("Waiting for devices (Ctrl-C ends)...\n");
        return;
    }
    char text[96];
    std::snprintf(text, sizeof text, "Waiting up to %.1f s for a device...\n", seconds);
    Line(text);
}

void PlainPrinter::Started(const flash::UnitView& unit) {
    const ScannedDevice& d = unit.device;
    m_shown.emplace_back(unit.number, -1);
    const std::string ids = DeviceIds(d.info.attributes);
    if (m_single)
        Line("Device: " + EscapeControls(d.info.path) + " (" + ids + ", " + DeviceKind(d.primary) +
             ", output report length " + std::to_string(d.info.caps.outputReportLength) + ")\n");
    else
        Line("Device: " + UnitName(d) + ", " + ids + ", " + DeviceKind(d.primary) + "\n");
}

void PlainPrinter::Progress(const std::vector<flash::UnitView>& units, const flash::RunTotals&) {
    for (const flash::UnitView& unit : units) {
        if (!unit.transferring) continue;
        auto shown =
            std::find_if(m_shown.begin(), m_shown.end(), [&](const auto& s) { return s.first == unit.number; });
        if (shown == m_shown.end()) continue;
        // Every ten percent.
        const int value = unit.progress;
        if (shown->second >= 0 && value / 1000 == shown->second / 1000) continue;
        shown->second = value;
        Line("Progress: " + (m_single ? std::string() : UnitName(unit.device) + " ") + std::to_string(value / 100) +
             "%\n");
    }
}

void PlainPrinter::Finished(const flash::UnitView& unit, const flash::UnitResult& result) {
    std::erase_if(m_shown, [&](const auto& s) { return s.first == unit.number; });
    const ScannedDevice& d = unit.device;
    if (!m_single) m_rows.push_back({d.info.path, d.info.serial, ResultWord(result), result.seconds});
    if (SimulateOutToldApart(result)) Warn(result.simulateOutError);
    if (result.exitCode != 0) {
        Warn(UnitFailure(m_single, d, result));
        return;
    }
    const std::string line = DownloadSuccessful(m_single, d, result);
    Line(line + "\n");
    // Lost output: the result must still reach the user.
    if (m_sink.Lost()) PrintError(line);
}

void PlainPrinter::Warn(const std::string& message) {
    ClearLive();
    PrintError(message);
}

void PlainPrinter::StopDeferred(const flash::StopCause& cause, flash::UnitSource source) {
    Warn(cli::StopDeferred(cause, source));
}

void PlainPrinter::RecordLost(const ScannedDevice& device, const std::string& error) {
    Warn(cli::RecordLost(device, error));
}

void PlainPrinter::Ended(const flash::RunEnd& end) {
    if (const std::string sentence = RunEndSentence(end); !sentence.empty()) {
        // An unreadable image was told where it was read.
        if (end.reason != flash::RunEndReason::ImageUnreadable) Warn(sentence);
        return;
    }
    if (m_single) return;
    std::size_t pathWidth = 6, serialWidth = 6;
    for (const Row& row : m_rows) {
        pathWidth = std::max(pathWidth, EscapeControls(row.path).size());
        serialWidth = std::max(serialWidth, EscapeControls(row.serial).size());
    }
    std::string table = Pad("device", pathWidth) + "  " + Pad("serial", serialWidth) + "  result   seconds\n";
    for (const Row& row : m_rows)
        table += Pad(EscapeControls(row.path), pathWidth) + "  " +
                 Pad(row.serial.empty() ? "-" : EscapeControls(row.serial), serialWidth) + "  " + Pad(row.result, 7) +
                 "  " + Seconds3(row.seconds) + "\n";
    table += std::to_string(end.ok) + " ok, " + std::to_string(end.failed) + " failed\n";
    Line(table);
}

}  // namespace kq308::cli
