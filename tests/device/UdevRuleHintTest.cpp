// The permission hint names a udev rule that exists: the one udev already
// reads, else a copy to install (the installed program's, else the source
// tree's), as a command that can be pasted.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "device/linux/UdevRuleHint.h"
#include "tests/support/TempDir.h"

namespace {

using kq308::test::TempDir;

// The cases pin how the path is derived: binDir is taken off the end of the program's folder and
// rulesDir is put on what remains. For "/opt/kq308/x/tools/kq308", "x/tools/" leaves "/opt/kq308",
// which gives "/opt/kq308/rules"; the trailing slash does no harm. An absolute rulesDir stands
// alone, and a program whose folder does not end in binDir gets "".
TEST(UdevRuleHint, InstalledRuleLiesBesideTheProgram) {
    struct Case {
        const char* exe;
        const char* binDir;
        const char* rulesDir;
        const char* rule;
    } const cases[] = {
        {"/usr/bin/kq308", "bin", "lib/udev/rules.d", "/usr/lib/udev/rules.d/70-kq308.rules"},
        {"/opt/kq308/bin/KQ308Updater", "bin", "lib/udev/rules.d", "/opt/kq308/lib/udev/rules.d/70-kq308.rules"},
        {"/opt/kq308/x/tools/kq308", "x/tools/", "rules", "/opt/kq308/rules/70-kq308.rules"},
        {"/usr/local/bin/kq308", "bin", "/etc/udev/rules.d", "/etc/udev/rules.d/70-kq308.rules"},
        // A build tree is no installed layout.
        {"/home/u/kq308/build/cli/kq308", "bin", "lib/udev/rules.d", ""},
        {"kq308", "bin", "lib/udev/rules.d", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(kq308::InstalledUdevRule(c.exe, c.binDir, c.rulesDir), c.rule) << c.exe;
}

// The steps run from the last choice to the first, each adding one file to the same tree. The
// order matters: a rule written to usr first would hide the other answers.
TEST(UdevRuleHint, NamesTheRuleWhereItIs) {
    TempDir dir;
    // Makes the folder only and returns the path a rule would have there, so the first expectation
    // meets folders without rules.
    const auto place = [&](const std::string& folder) {
        std::filesystem::create_directories(dir.Path() / folder);
        return (dir.Path() / folder / "70-kq308.rules").string();
    };
    place("etc");
    // The space in "my src" forces the quotes expected in the pasted command below.
    const std::string usr = place("usr"), installed = place("prefix"), source = place("my src");
    const kq308::UdevRulePlaces places{{dir.File("etc"), dir.File("usr")}, installed, source};
    const std::string install = "install the udev rule: sudo install -m 644 ";
    const std::string rest = " /etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm trigger";

    EXPECT_EQ(kq308::UdevRuleHint(places),
              "install the udev rule from the source tree: sudo install -m 644 "
              "res/70-kq308.rules" +
                  rest + " (then replug the device)");
    dir.Write("my src/70-kq308.rules", "x");
    // rfind from position 0 is a prefix test, so the text after the command is left open.
    EXPECT_EQ(kq308::UdevRuleHint(places).rfind(install + "'" + source + "'" + rest, 0), 0u)
        << kq308::UdevRuleHint(places);
    dir.Write("prefix/70-kq308.rules", "x");
    EXPECT_EQ(kq308::UdevRuleHint(places).rfind(install + installed + rest, 0), 0u) << kq308::UdevRuleHint(places);
    dir.Write("usr/70-kq308.rules", "x");
    // The prefix and source copies still exist here, yet a rule in a folder udev reads outranks
    // them, even in the second folder listed.
    EXPECT_EQ(kq308::UdevRuleHint(places), "the udev rule " + usr +
                                               " opens the device to the user at the seat: replug it (or run sudo "
                                               "udevadm trigger); from another session, such as ssh, it stays closed");
}

}  // namespace
