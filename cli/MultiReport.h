#pragma once
// How download --all and station tell about several units at once: on a
// terminal a live line per unit (redrawn in place) under the lines of units
// already finished; plain lines without a terminal; JSON lines with --json,
// each naming its unit by path and serial. Called from one thread only.

#include <memory>
#include <string>
#include <vector>

#include "cli/DeviceCommon.h"
#include "cli/UnitFlash.h"
#include "platform/Terminal.h"

namespace kq308::cli {

// What a finished unit comes to: the exit code a single download would give,
// the reason when it failed, and the result event's extra members (seconds,
// the virtual device's verdict, the signal that stopped it).
struct UnitVerdict {
    int exitCode = 0;
    std::string message;
    Json extra = Json::object();
};
UnitVerdict JudgeUnit(const CUnitFlash& unit, const BackendChoice& choice);

class CMultiReporter {
public:
    explicit CMultiReporter(bool json);

    bool Json() const { return m_bJson; }

    void Image(const std::string& file, int checksum);
    void Waiting(double seconds);  // seconds < 0: without end
    void Started(const CUnitFlash& unit);
    // Progress of the units running that have begun their transfer (a unit
    // still being opened, or refused, has none); on a terminal `footer`
    // (running totals, say) follows their lines.
    void Progress(const std::vector<const CUnitFlash*>& units, const std::string& footer = {});
    void Finished(const CUnitFlash& unit, const UnitVerdict& verdict);
    // A table of every unit finished (terminal and plain), then, with --json,
    // the summary event.
    void Summary(int ok, int failed, int exitCode);
    // A warning on stderr, below the live lines.
    void Warn(const std::string& message);

private:
    struct Row {
        std::string path, serial, result;
        double seconds;
    };
    void Line(const std::string& text);
    void Write(const std::string& text);
    void ClearLive();
    bool LiveLines();

    bool m_bJson;
    bool m_bTerminal;
    // Taken with the first live lines and given back after the summary, so
    // that a stop before any unit runs leaves the console's mode untouched.
    std::unique_ptr<TerminalSequences> m_Sequences;
    bool m_bStdoutLost = false;
    int m_nLiveLines = 0;
    std::vector<std::pair<std::string, int>> m_Shown;  // path, last progress told
    std::vector<Row> m_Rows;
};

}  // namespace kq308::cli
