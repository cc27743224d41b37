// Cursor and erase sequences only for a terminal that takes them: a pseudo
// terminal as standard output, with TERM as a user may have it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/Terminal.h"

namespace {

// Standard output on a fresh pseudo terminal, and TERM set or unset, for the
// life of the object.
class TerminalAsStdout {
public:
    explicit TerminalAsStdout(const std::optional<std::string>& term) {
        if (const char* old = ::getenv("TERM")) m_oldTerm = old;
        if (term)
            ::setenv("TERM", term->c_str(), 1);
        else
            ::unsetenv("TERM");
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
        const int slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
        if (slave < 0) return;
        m_savedStdout = ::dup(STDOUT_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::close(slave);
    }
    ~TerminalAsStdout() {
        if (m_savedStdout >= 0) {
            ::dup2(m_savedStdout, STDOUT_FILENO);
            ::close(m_savedStdout);
        }
        if (m_master >= 0) ::close(m_master);
        if (m_oldTerm)
            ::setenv("TERM", m_oldTerm->c_str(), 1);
        else
            ::unsetenv("TERM");
    }
    TerminalAsStdout(const TerminalAsStdout&) = delete;
    TerminalAsStdout& operator=(const TerminalAsStdout&) = delete;
    bool Ok() const { return m_savedStdout >= 0; }

private:
    std::optional<std::string> m_oldTerm;
    int m_master = -1;
    int m_savedStdout = -1;
};

TEST(TerminalSequences, OnlyATerminalThatNamesItselfCapableTakesThem) {
    struct Case {
        std::optional<std::string> term;
        bool active;
    };
    const Case cases[] = {
        {"xterm-256color", true}, {"linux", true}, {"dumb", false}, {"", false}, {std::nullopt, false},
    };
    for (const Case& c : cases) {
        const std::string name = c.term ? "TERM=\"" + *c.term + "\"" : "no TERM";
        bool ok = false, terminal = false, active = false;
        {
            // Nothing may be printed while standard output is the pseudo terminal.
            TerminalAsStdout onTerminal(c.term);
            ok = onTerminal.Ok();
            terminal = kq308::StdoutIsTerminal();
            active = kq308::TerminalSequences().Active();
        }
        ASSERT_TRUE(ok) << "no pseudo terminal here";
        EXPECT_TRUE(terminal) << name;
        EXPECT_EQ(active, c.active) << name;
    }
}

}  // namespace
