// Standard output for the printers, and the choice of printer.
#include <memory>

#include "cli/Output.h"
#include "cli/Printers.h"
#include "platform/Terminal.h"
#include "res/i18n/Tr.h"

namespace kq308::cli {

// The write is tried even after a loss; m_lost only keeps the sentence from being told twice.
void StdoutSink::Write(const std::string& text) {
    if (PrintOut(text) || m_lost) return;
    m_lost = true;
    std::string reason;
    StdoutIntact(reason);
    PrintError(i18n::Format(m_goesOn, {reason}));
}

// JSON is chosen before the terminal is looked at, so --json on a terminal still gives JSON lines.
std::unique_ptr<flash::RunEvents> MakePrinter(bool json, bool single) {
    if (json) return std::make_unique<JsonPrinter>(single);
    if (StdoutIsTerminal()) return std::make_unique<LivePrinter>(single);
    return std::make_unique<PlainPrinter>(single);
}

}  // namespace kq308::cli
