// Plain lines, for standard output that is not a terminal.
#include <algorithm>
#include <cstdio>

#include "cli/Output.h"
#include "cli/Printers.h"
#include "cli/Texts.h"
#include "device/SupportedDevices.h"
#include "image/Image.h"
#include "res/i18n/Tr.h"

namespace kq308::cli {
namespace {
using i18n::Format;
using i18n::Tr;
using i18n::TrC;

const char* KindWord(bool primary) {
    return primary ? TrC("device kind", "primary") : TrC("device kind", "legacy");
}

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
    if (image.version.empty())
        // TRANSLATORS: %1$s: the image's file; %2$s: its four-digit checksum.
        Line(Format(Tr("Image: %1$s, checksum %2$s"), {EscapeControls(image.file), ChecksumText(image.checksum)}) +
             "\n");
    else
        // TRANSLATORS: %1$s: the image's file; %2$s: its release (1.2.0); %3$s: its four-digit checksum.
        Line(Format(Tr("Image: %1$s, release %2$s, checksum %3$s"),
                    {EscapeControls(image.file), EscapeControls(image.version), ChecksumText(image.checksum)}) +
             "\n");
}

void PlainPrinter::Waiting(double seconds) {
    if (seconds < 0) {
        Line(std::string(Tr("Waiting for devices (Ctrl-C ends)...")) + "\n");
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    // TRANSLATORS: %s: a number of seconds (2.5).
    Line(Format(Tr("Waiting up to %s s for a device..."), {text}) + "\n");
}

void PlainPrinter::Started(const flash::UnitView& unit) {
    const ScannedDevice& d = unit.device;
    m_shown.emplace_back(unit.number, -1);
    const std::string ids = DeviceIds(d.info.attributes);
    if (m_single)
        // TRANSLATORS: %1$s: the device's path; %2$s: its ids (1D79:0120); %3$s: its kind (primary, legacy);
        // %4$d: the length of its output report in bytes.
        Line(Format(Tr("Device: %1$s (%2$s, %3$s, output report length %4$d)"),
                    {EscapeControls(d.info.path), ids, KindWord(d.primary), d.info.caps.outputReportLength}) +
             "\n");
    else
        // TRANSLATORS: %1$s: the device's path and serial number; %2$s: its ids; %3$s: its kind.
        Line(Format(Tr("Device: %1$s, %2$s, %3$s"), {UnitName(d), ids, KindWord(d.primary)}) + "\n");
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
        if (m_single)
            // TRANSLATORS: %d: how far the download came, in percent.
            Line(Format(Tr("Progress: %d%%"), {value / 100}) + "\n");
        else
            // TRANSLATORS: %1$s: a device's path and serial number; %2$d: how far its download came, in percent.
            Line(Format(Tr("Progress: %1$s %2$d%%"), {UnitName(unit.device), value / 100}) + "\n");
    }
}

void PlainPrinter::Finished(const flash::UnitView& unit, const flash::UnitResult& result) {
    std::erase_if(m_shown, [&](const auto& s) { return s.first == unit.number; });
    const ScannedDevice& d = unit.device;
    if (!m_single) m_rows.push_back({d.info.path, d.info.serial, ResultWord(result), result.seconds});
    if (SimulateOutToldApart(result)) Warn(result.simulateOutError);
    if (result.exitCode != 0) {
        Warn(UnitFailure(Words::User, m_single, d, result));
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
    if (const std::string sentence = RunEndSentence(Words::User, end); !sentence.empty()) {
        // An unreadable image was told where it was read.
        if (end.reason != flash::RunEndReason::ImageUnreadable) Warn(sentence);
        return;
    }
    if (m_single) return;
    // TRANSLATORS: the summary table's column heads.
    const char* deviceHead = TrC("column", "device");
    const char* serialHead = TrC("column", "serial");
    const char* resultHead = TrC("column", "result");
    const char* secondsHead = TrC("column", "seconds");
    std::size_t pathWidth = std::max<std::size_t>(6, DisplayWidth(deviceHead));
    std::size_t serialWidth = std::max<std::size_t>(6, DisplayWidth(serialHead));
    // "result" and the longest word under it in English ("refused", "stopped").
    std::size_t resultWidth = std::max<std::size_t>(7, DisplayWidth(resultHead));
    for (const Row& row : m_rows) {
        pathWidth = std::max(pathWidth, DisplayWidth(EscapeControls(row.path)));
        serialWidth = std::max(serialWidth, DisplayWidth(EscapeControls(row.serial)));
        resultWidth = std::max(resultWidth, DisplayWidth(row.result));
    }
    std::string table = Pad(deviceHead, pathWidth) + "  " + Pad(serialHead, serialWidth) + "  " +
                        Pad(resultHead, resultWidth) + "  " + secondsHead + "\n";
    for (const Row& row : m_rows)
        table += Pad(EscapeControls(row.path), pathWidth) + "  " +
                 Pad(row.serial.empty() ? "-" : EscapeControls(row.serial), serialWidth) + "  " +
                 Pad(row.result, resultWidth) + "  " + Seconds3(row.seconds) + "\n";
    // TRANSLATORS: the summary's last line: %1$d units written, %2$d not (failed, refused or stopped).
    table += Format(Tr("%1$d ok, %2$d failed"), {end.ok, end.failed}) + "\n";
    Line(table);
}

}  // namespace kq308::cli
