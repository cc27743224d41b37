// On a terminal: a single download's bar, or a live line per unit redrawn in place.
#include "cli/Output.h"
#include "cli/Printers.h"
#include "cli/Texts.h"
#include "device/Transfer.h"
#include "res/i18n/Tr.h"

namespace kq308::cli {

LivePrinter::LivePrinter(bool single) : PlainPrinter(single) {}

void LivePrinter::Progress(const std::vector<flash::UnitView>& units, const flash::RunTotals& totals) {
    if (m_single) {
        for (const flash::UnitView& unit : units) {
            const int value = unit.progress;
            if (!unit.transferring || value == m_lastBar) continue;
            constexpr int kWidth = 40;
            const int filled = value * kWidth / 10000;
            m_sink.Write("\r[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
                         PadLeft(PercentText(value), 6) + " %");
            m_barOpen = true;
            m_lastBar = value;
        }
        return;
    }
    if (!LiveLines()) {
        PlainPrinter::Progress(units, totals);
        return;
    }
    std::string block;
    int lines = 0;
    for (const flash::UnitView& unit : units) {
        if (!unit.transferring) continue;
        constexpr int kWidth = 30;
        const int value = unit.progress;
        const int filled = value * kWidth / 10000;
        block += "\x1b[2K" + Pad(UnitName(unit.device), 36) + " [" + std::string(filled, '#') +
                 std::string(kWidth - filled, '.') + "] " + PercentText(value) + " %\n";
        ++lines;
    }
    if (totals.arriving) {
        // TRANSLATORS: the counts of units so far: written (%1$d), failed (%2$d), refused (%3$d).
        const char* counts = totals.waiting
                                 ? i18n::Tr("flashed %1$d, failed %2$d, refused %3$d; waiting for units (Ctrl-C ends)")
                                 : i18n::Tr("flashed %1$d, failed %2$d, refused %3$d");
        block += "\x1b[2K" + i18n::Format(counts, {totals.flashed, totals.failed, totals.refused}) + "\n";
        ++lines;
    }
    ClearLive();
    // Without wrapping, a line wider than the terminal is cut at its edge
    // and stays one line, so the next redraw goes up by the right count.
    m_sink.Write("\x1b[?7l" + block + "\x1b[?7h");
    m_liveLines = lines;
}

void LivePrinter::Ended(const flash::RunEnd& end) {
    PlainPrinter::Ended(end);
    m_sequences.reset();  // the console's own mode back
}

bool LivePrinter::LiveLines() {
    if (!m_live || m_sequences) return m_live;
    m_sequences = std::make_unique<TerminalSequences>();
    if (!m_sequences->Active()) {
        m_sequences.reset();
        m_live = false;  // a console without the sequences: plain lines
    }
    return m_live;
}

void LivePrinter::ClearLive() {
    if (m_barOpen) {
        m_barOpen = false;
        m_sink.Write("\n");
    }
    if (m_liveLines == 0) return;
    // Up to the first live line, and everything below it erased.
    m_sink.Write("\x1b[" + std::to_string(m_liveLines) + "F\x1b[J");
    m_liveLines = 0;
}

}  // namespace kq308::cli
