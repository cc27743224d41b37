#pragma once
// How kq308 tells what a run does, over one standard-output sink: JSON lines
// (--json), plain lines (no terminal), and on a terminal a bar (one unit) or a
// live line per unit redrawn in place under the lines of units finished.
// Called from the run's thread only.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "flash/RunEvents.h"
#include "platform/Terminal.h"

namespace kq308::cli {

// Standard output that, once lost (a closed pipe, a full disk), says so on
// stderr once; what matters then goes to stderr too.
class StdoutSink {
public:
    // goesOn: the sentence told once, "%s" where the system's reason goes.
    explicit StdoutSink(std::string goesOn) : m_goesOn(std::move(goesOn)) {}
    void Write(const std::string& text);
    bool Lost() const { return m_lost; }

private:
    std::string m_goesOn;
    bool m_lost = false;
};

// single: a single download's texts; else those of several units.
std::unique_ptr<flash::RunEvents> MakePrinter(bool json, bool single);

class JsonPrinter : public flash::RunEvents {
public:
    explicit JsonPrinter(bool single);
    void Image(const flash::ImageInfo& image) override;
    void Waiting(double seconds) override;
    void Started(const flash::UnitView& unit) override;
    void Progress(const std::vector<flash::UnitView>& units, const flash::RunTotals& totals) override;
    void Finished(const flash::UnitView& unit, const flash::UnitResult& result) override;
    void StopDeferred(const flash::StopCause& cause, flash::UnitSource source) override;
    void RecordLost(const ScannedDevice& device, const std::string& error) override;
    void Ended(const flash::RunEnd& end) override;

private:
    bool m_single;
    StdoutSink m_sink;
    std::vector<std::pair<int, int>> m_shown;  // last progress told
};

class PlainPrinter : public flash::RunEvents {
public:
    explicit PlainPrinter(bool single);
    void Image(const flash::ImageInfo& image) override;
    void Waiting(double seconds) override;
    void Started(const flash::UnitView& unit) override;
    void Progress(const std::vector<flash::UnitView>& units, const flash::RunTotals& totals) override;
    void Finished(const flash::UnitView& unit, const flash::UnitResult& result) override;
    void StopDeferred(const flash::StopCause& cause, flash::UnitSource source) override;
    void RecordLost(const ScannedDevice& device, const std::string& error) override;
    void Ended(const flash::RunEnd& end) override;

protected:
    // Before any line: what a terminal shows in place goes.
    virtual void ClearLive() {}
    void Line(const std::string& text);
    void Warn(const std::string& message);

    bool m_single;
    StdoutSink m_sink;

private:
    struct Row {
        std::string path, serial, result;
        double seconds;
    };
    std::vector<std::pair<int, int>> m_shown;
    std::vector<Row> m_rows;
};

class LivePrinter : public PlainPrinter {
public:
    explicit LivePrinter(bool single);
    void Progress(const std::vector<flash::UnitView>& units, const flash::RunTotals& totals) override;
    void Ended(const flash::RunEnd& end) override;

protected:
    void ClearLive() override;

private:
    bool LiveLines();

    bool m_barOpen = false;
    int m_lastBar = -1;
    bool m_live = true;
    // Taken with the first live lines and given back after the summary, so
    // that a stop before any unit runs leaves the console's mode untouched.
    std::unique_ptr<TerminalSequences> m_sequences;
    int m_liveLines = 0;
};

}  // namespace kq308::cli
