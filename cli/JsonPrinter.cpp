// --json: one JSON line per event.
#include <algorithm>

#include "cli/EventJson.h"
#include "cli/Output.h"
#include "cli/Printers.h"
#include "cli/Texts.h"

namespace kq308::cli {

// Writes the events of a run as JSON lines through m_sink, and tells failures and warnings on
// stderr besides. Started enters a unit in m_shown with the last progress written, Progress
// compares against that entry, and Finished removes it. Sentences inside the JSON use
// Words::English, those for stderr Words::User.
JsonPrinter::JsonPrinter(bool single) : m_single(single), m_sink(ResultsFollowOnStderr(single)) {}

void JsonPrinter::Image(const flash::ImageInfo& image) {
    m_sink.Write(JsonLine(ImageEvent(image)));
}

void JsonPrinter::Waiting(double seconds) {
    m_sink.Write(JsonLine(WaitingEvent(seconds)));
}

void JsonPrinter::Started(const flash::UnitView& unit) {
    // -1 stands for nothing written yet, so the first progress is written whatever its value.
    m_shown.emplace_back(unit.number, -1);
    m_sink.Write(JsonLine(DeviceEvent(unit.device)));
}

void JsonPrinter::Progress(const std::vector<flash::UnitView>& units, const flash::RunTotals&) {
    for (const flash::UnitView& unit : units) {
        if (!unit.transferring) continue;
        auto shown =
            std::find_if(m_shown.begin(), m_shown.end(), [&](const auto& s) { return s.first == unit.number; });
        // No entry means that the unit was not announced by Started or has already finished.
        if (shown == m_shown.end()) continue;
        // Every whole percent.
        const int value = unit.progress;
        // Whole percents are compared: after 1234, 1299 is skipped (both 12) and 1300 is written.
        // The sign test is needed because -1 / 100 is 0, which would swallow a first value from 0
        // to 99.
        if (shown->second >= 0 && value / 100 == shown->second / 100) continue;
        shown->second = value;
        m_sink.Write(JsonLine(ProgressEvent(m_single ? nullptr : &unit.device, value)));
    }
}

void JsonPrinter::Finished(const flash::UnitView& unit, const flash::UnitResult& result) {
    std::erase_if(m_shown, [&](const auto& s) { return s.first == unit.number; });
    const std::string failure = UnitFailure(Words::English, m_single, unit.device, result);
    // Told beside a failure of the transfer's own.
    if (SimulateOutToldApart(result)) PrintError(result.simulateOutError);
    // Each failure is one line on stderr as well.
    if (result.exitCode != 0) PrintError(UnitFailure(Words::User, m_single, unit.device, result));
    // A single download whose device was never opened gets a null path; with several units the
    // device is named in either case.
    const ScannedDevice* device = unit.opened || !m_single ? &unit.device : nullptr;
    m_sink.Write(JsonLine(ResultEvent(m_single, result.exitCode, failure, device, &result)));
    // If the result line could not be written, the success would go untold; stderr tells it
    // instead.
    if (result.exitCode == 0 && m_sink.Lost()) PrintError(DownloadSuccessful(m_single, unit.device, result));
}

void JsonPrinter::StopDeferred(const flash::StopCause& cause, flash::UnitSource source) {
    PrintError(cli::StopDeferred(cause, source));
}

void JsonPrinter::RecordLost(const ScannedDevice& device, const std::string& error) {
    PrintError(cli::RecordLost(device, error));
}

void JsonPrinter::Ended(const flash::RunEnd& end) {
    // An empty sentence means that the ending needs no result of its own; the summary below is
    // still written.
    if (const std::string sentence = RunEndSentence(Words::English, end); !sentence.empty()) {
        // An unreadable image was told where it was read.
        if (end.reason != flash::RunEndReason::ImageUnreadable) PrintError(RunEndSentence(Words::User, end));
        m_sink.Write(JsonLine(ResultEvent(m_single, end.exitCode, sentence, nullptr, nullptr)));
    }
    if (!m_single) m_sink.Write(JsonLine(SummaryEvent(end.ok, end.failed, end.exitCode)));
}

}  // namespace kq308::cli
