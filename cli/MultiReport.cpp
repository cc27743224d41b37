// The several-unit reporter.
#include "cli/MultiReport.h"

#include <algorithm>
#include <cstdio>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "cli/StopSignals.h"
#include "platform/Terminal.h"

namespace kq308::cli {
namespace {

// Progress counts hundredths of a percent, 10000 being the whole image: 4567 gives "45.67".
std::string Percent(int progress) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", progress / 100.0);
    return text;
}

std::string Seconds3(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// Path and serial are escaped because a control character in them could move the cursor or break
// the line, and the redraw in place counts on one line per unit.
std::string Name(const ScannedDevice& device) {
    return EscapeControls(device.info.path) + " (serial " +
           (device.info.serial.empty() ? "-" : EscapeControls(device.info.serial)) + ")";
}

std::string Pad(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

// Turns the outcome into an exit code and message first, then lets the virtual device's findings
// overrule a success. The order matters: the second step looks at the exit code set by the first.
UnitVerdict JudgeUnit(const CUnitFlash& unit, const BackendChoice& choice) {
    UnitVerdict verdict;
    const std::string& path = unit.Device().info.path;
    switch (unit.Result()) {
    // Both leave exit code 0 and no message, so a unit still running would be judged a success;
    // call this once the unit has ended.
    case CUnitFlash::Outcome::Done:
    case CUnitFlash::Outcome::Running:
        break;
    case CUnitFlash::Outcome::Failed:
        verdict.exitCode = kExitTransferFailed;
        verdict.message = "download to " + path + " failed: " + unit.Error();
        break;
    // Shares its exit code with Failed, so Finished asks Result() again to tell the two words
    // apart. The unit's error stands alone here, without the "download to" prefix.
    case CUnitFlash::Outcome::Refused:
        verdict.exitCode = kExitTransferFailed;
        verdict.message = unit.Error();
        break;
    // The exit code comes from the signal and not from the transfer. A stop at progress 4567 reads
    // "45.67 %" in the message and 45.67 in the JSON member.
    case CUnitFlash::Outcome::Stopped: {
        const StopSignal signal = LastStopSignal();
        verdict.exitCode = signal.exitCode;
        verdict.message = "download to " + path + " stopped by " + signal.name + " at " + Percent(unit.Progress()) +
                          " %: the device holds a partial image and no valid firmware; download again before "
                          "using it";
        verdict.extra["signal"] = signal.name;
        verdict.extra["partial_image"] = true;
        verdict.extra["stopped_at_percent"] = unit.Progress() / 100.0;
        break;
    }
    }
    // Through text and back to round to milliseconds: 1.23456 becomes "1.235" and then 1.235, the
    // same figure the plain lines and the table show.
    verdict.extra["seconds"] = std::stod(Seconds3(unit.Seconds()));
    // The findings are attached whatever the outcome, but a violation changes the code and message
    // just for a unit that had succeeded; an earlier failure keeps its own reason.
    if (const VirtualVerdict found = FindVirtualVerdict(choice, path); found.found) {
        verdict.extra["virtual_device"] = VerdictJson(found.model);
        if (verdict.exitCode == kExitOk && !found.model.Passed()) {
            verdict.exitCode = kExitTransferFailed;
            verdict.message = "the virtual device " + path + " saw a protocol violation: " + found.model.Summary();
        }
    }
    return verdict;
}

// With --json m_bTerminal is false even on a terminal, which keeps escape sequences out of the
// JSON lines.
CMultiReporter::CMultiReporter(bool json) : m_bJson(json), m_bTerminal(!json && StdoutIsTerminal()) {}

void CMultiReporter::Image(const std::string& file, int checksum) {
    if (m_bJson)
        Line(JsonLine(cli::Json{{"event", "image"}, {"file", file}, {"checksum", Checksum4(checksum)}}));
    else
        Line("Image: " + EscapeControls(file) + ", checksum " + Checksum4(checksum) + "\n");
}

// Any negative value means no limit; JSON shows it as null, since a negative number would read as
// a time.
void CMultiReporter::Waiting(double seconds) {
    if (m_bJson) {
        Line(JsonLine(
            cli::Json{{"event", "waiting"}, {"seconds", seconds < 0 ? cli::Json(nullptr) : cli::Json(seconds)}}));
    } else if (seconds < 0) {
        Line("Waiting for devices (Ctrl-C ends)...\n");
    } else {
        char text[96];
        std::snprintf(text, sizeof text, "Waiting up to %.1f s for a device...\n", seconds);
        Line(text);
    }
}

void CMultiReporter::Started(const CUnitFlash& unit) {
    const ScannedDevice& d = unit.Device();
    // -1 means nothing told yet, so the first progress is printed even at 0. Progress skips a unit
    // that has no entry here on the plain and JSON paths, so Started must come first.
    m_Shown.emplace_back(d.info.path, -1);
    if (m_bJson) {
        Line(JsonLine(cli::Json{{"event", "device"},
                                {"path", d.info.path},
                                {"serial", NullIfEmpty(d.info.serial)},
                                {"location", NullIfEmpty(d.info.location)},
                                {"vendor_id", Hex4(d.info.attributes.vendorId)},
                                {"product_id", Hex4(d.info.attributes.productId)},
                                {"kind", d.primary ? "primary" : "legacy"},
                                {"output_report_length", d.info.caps.outputReportLength}}));
    } else {
        Line("Device: " + Name(d) + ", " + Hex4(d.info.attributes.vendorId) + ":" + Hex4(d.info.attributes.productId) +
             ", " + (d.primary ? "primary" : "legacy") + "\n");
    }
}

void CMultiReporter::Progress(const std::vector<const CUnitFlash*>& units, const std::string& footer) {
    std::vector<const CUnitFlash*> running;
    for (const CUnitFlash* unit : units)
        if (unit->Transferring()) running.push_back(unit);
    if (LiveLines()) {
        std::string block;
        for (const CUnitFlash* unit : running) {
            constexpr int kWidth = 30;
            const int value = unit->Progress();
            // Rounds down: 4567 * 30 / 10000 is 13, drawn as 13 '#' and 17 '.'. Progress must stay
            // within 0 to 10000, or one of the two string lengths turns negative.
            const int filled = value * kWidth / 10000;
            block += "\x1b[2K" + Pad(Name(unit->Device()), 36) + " [" + std::string(filled, '#') +
                     std::string(kWidth - filled, '.') + "] " + Percent(value) + " %\n";
        }
        // The footer must hold no line break, because it is counted as one line below.
        if (!footer.empty()) block += "\x1b[2K" + footer + "\n";
        // Must run before m_nLiveLines takes its new value: it goes up by the number of lines
        // drawn last time, which may differ from the number in this block.
        ClearLive();
        // Without wrapping, a line wider than the terminal is cut at its edge
        // and stays one line, so the next redraw goes up by the right count.
        Write("\x1b[?7l" + block + "\x1b[?7h");
        // Has to equal the line breaks in block: two units and a footer make 3. Nothing running
        // and no footer make 0, and then there is nothing to erase.
        m_nLiveLines = static_cast<int>(running.size()) + (footer.empty() ? 0 : 1);
        return;
    }
    for (const CUnitFlash* unit : running) {
        const std::string& path = unit->Device().info.path;
        auto shown = std::find_if(m_Shown.begin(), m_Shown.end(), [&](const auto& s) { return s.first == path; });
        if (shown == m_Shown.end()) continue;
        const int value = unit->Progress();
        const int step = m_bJson ? 100 : 1000;  // JSON: every whole percent; plain: every ten
        if (shown->second >= 0 && value / step == shown->second / step) continue;
        shown->second = value;
        if (m_bJson)
            Line(JsonLine(cli::Json{{"event", "progress"},
                                    {"path", path},
                                    {"serial", NullIfEmpty(unit->Device().info.serial)},
                                    {"progress", value},
                                    {"percent", value / 100.0}}));
        else
            Line("Progress: " + Name(unit->Device()) + " " + std::to_string(value / 100) + "%\n");
    }
}

void CMultiReporter::Finished(const CUnitFlash& unit, const UnitVerdict& verdict) {
    const ScannedDevice& d = unit.Device();
    // Forgetting the path lets a unit that later appears at the same path start again from -1.
    m_Shown.erase(std::remove_if(m_Shown.begin(), m_Shown.end(), [&](const auto& s) { return s.first == d.info.path; }),
                  m_Shown.end());
    const bool ok = verdict.exitCode == kExitOk;
    // Follows the verdict rather than the outcome alone, so a completed download with a protocol
    // violation is listed as "failed".
    std::string result = ok ? "ok" : unit.Result() == CUnitFlash::Outcome::Refused ? "refused" : "failed";
    if (unit.Result() == CUnitFlash::Outcome::Stopped) result = "stopped";
    m_Rows.push_back({d.info.path, d.info.serial, result, unit.Seconds()});
    // Each failure is one line on stderr, as for a single download.
    if (!ok) Warn(verdict.message);
    if (m_bJson) {
        cli::Json event{{"event", "result"},
                        {"ok", ok},
                        {"exit_code", verdict.exitCode},
                        {"path", d.info.path},
                        {"serial", NullIfEmpty(d.info.serial)}};
        if (!ok) event["error"] = verdict.message;
        // Added last, so a member of extra with the same name as one above would replace it.
        for (const auto& [key, value] : verdict.extra.items()) event[key] = value;
        Line(JsonLine(event));
        return;
    }
    // Warn has already told the failure on stderr, so the plain output adds nothing.
    if (!ok) return;
    const std::string line =
        "Download successful: 16384 bytes to " + Name(d) + " in " + Seconds3(unit.Seconds()) + " s";
    Line(line + "\n");
    // Checked after Line, whose write may be the one that discovers the loss. The success then
    // goes to stderr, as does each later one.
    if (m_bStdoutLost) PrintError(line);
}

void CMultiReporter::Summary(int ok, int failed, int exitCode) {
    if (m_bJson) {
        Line(JsonLine(cli::Json{{"event", "summary"}, {"ok", ok}, {"failed", failed}, {"exit_code", exitCode}}));
        return;
    }
    // 6 is the length of both heads, "device" and "serial". Widths are measured on the escaped
    // text, since that is what the table prints.
    std::size_t pathWidth = 6, serialWidth = 6;
    for (const Row& row : m_Rows) {
        pathWidth = std::max(pathWidth, EscapeControls(row.path).size());
        serialWidth = std::max(serialWidth, EscapeControls(row.serial).size());
    }
    std::string table = Pad("device", pathWidth) + "  " + Pad("serial", serialWidth) + "  result   seconds\n";
    for (const Row& row : m_Rows)
        table += Pad(EscapeControls(row.path), pathWidth) + "  " +
                 Pad(row.serial.empty() ? "-" : EscapeControls(row.serial), serialWidth) + "  " + Pad(row.result, 7) +
                 "  " + Seconds3(row.seconds) + "\n";
    table += std::to_string(ok) + " ok, " + std::to_string(failed) + " failed\n";
    Line(table);
    // Comes after the table because Line may still erase live lines, which needs the sequences.
    // The JSON branch can return early, as it takes none.
    m_Sequences.reset();  // the console's own mode back
}

// The live lines are erased first so that the message does not land among them; the next Progress
// draws them again below it.
void CMultiReporter::Warn(const std::string& message) {
    ClearLive();
    PrintError(message);
}

void CMultiReporter::Line(const std::string& text) {
    ClearLive();
    Write(text);
}

void CMultiReporter::Write(const std::string& text) {
    // PrintOut writes nothing more after its first failure, so later calls end here quietly and
    // the loss is told once.
    if (PrintOut(text) || m_bStdoutLost) return;
    m_bStdoutLost = true;
    std::string reason;
    // Called for the reason alone; its result is known, because PrintOut has just failed.
    StdoutIntact(reason);
    PrintError(reason + "; the downloads go on and their results follow here");
}

// Takes the sequences on the first call and reuses them afterwards. If the console does not
// support them, m_bTerminal is cleared, so later calls go straight to plain lines.
bool CMultiReporter::LiveLines() {
    if (!m_bTerminal || m_Sequences) return m_bTerminal;
    m_Sequences = std::make_unique<TerminalSequences>();
    if (!m_Sequences->Active()) {
        m_Sequences.reset();
        m_bTerminal = false;  // a console without the sequences: plain lines
    }
    return m_bTerminal;
}

// Uses Write and not Line, which would call back into this method. Three live lines send
// "\x1b[3F"; setting the count to 0 makes a second call harmless.
void CMultiReporter::ClearLive() {
    if (m_nLiveLines == 0) return;
    // Up to the first live line, and everything below it erased.
    Write("\x1b[" + std::to_string(m_nLiveLines) + "F\x1b[J");
    m_nLiveLines = 0;
}

}  // namespace kq308::cli
