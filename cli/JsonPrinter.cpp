// --json: one JSON line per event.
#include <algorithm>

#include "cli/EventJson.h"
#include "cli/Output.h"
#include "cli/Printers.h"
#include "cli/Texts.h"

namespace kq308::cli {
namespace {

// Said once standard output is lost: each unit's result, success or not,
// is then told on stderr.
const char* GoesOn(bool single) {
    return single ? "; the download goes on and its result follows here"
                  : "; the downloads go on and their results follow here";
}

}  // namespace

JsonPrinter::JsonPrinter(bool single) : m_single(single), m_sink(GoesOn(single)) {}

void JsonPrinter::Image(const flash::ImageInfo& image) {
    m_sink.Write(JsonLine(ImageEvent(image)));
}

void JsonPrinter::Waiting(double seconds) {
    m_sink.Write(JsonLine(WaitingEvent(seconds)));
}

void JsonPrinter::Started(const flash::UnitFlash& unit) {
    m_shown.emplace_back(&unit, -1);
    m_sink.Write(JsonLine(DeviceEvent(unit.Device())));
}

void JsonPrinter::Progress(const std::vector<const flash::UnitFlash*>& units, const flash::RunTotals&) {
    for (const flash::UnitFlash* unit : units) {
        if (!unit->Transferring()) continue;
        auto shown = std::find_if(m_shown.begin(), m_shown.end(), [&](const auto& s) { return s.first == unit; });
        if (shown == m_shown.end()) continue;
        // Every whole percent.
        const int value = unit->Progress();
        if (shown->second >= 0 && value / 100 == shown->second / 100) continue;
        shown->second = value;
        m_sink.Write(JsonLine(ProgressEvent(m_single ? nullptr : &unit->Device(), value)));
    }
}

void JsonPrinter::Finished(const flash::UnitFlash& unit, const flash::UnitResult& result) {
    std::erase_if(m_shown, [&](const auto& s) { return s.first == &unit; });
    // Each failure is one line on stderr as well.
    if (result.exitCode != 0) PrintError(result.message);
    const ScannedDevice* device = unit.Opened() || !m_single ? &unit.Device() : nullptr;
    m_sink.Write(JsonLine(ResultEvent(m_single, result.exitCode, result.message, device, &result)));
    if (result.exitCode == 0 && m_sink.Lost()) PrintError(DownloadSuccessful(m_single, unit.Device(), result));
}

void JsonPrinter::Warn(const std::string& message) {
    PrintError(message);
}

void JsonPrinter::Ended(const flash::RunEnd& end) {
    if (!end.message.empty()) {
        if (!end.messageTold) PrintError(end.message);
        m_sink.Write(JsonLine(ResultEvent(m_single, end.exitCode, end.message, nullptr, nullptr)));
    }
    if (!m_single) m_sink.Write(JsonLine(SummaryEvent(end.ok, end.failed, end.exitCode)));
}

}  // namespace kq308::cli
