#pragma once
// What to do about the udev rule when a hidraw node may not be opened, told
// from where the rule is on this machine: a hint that names a path must name
// one that exists, for a packaged program as for one built from source.

#include <string>
#include <vector>

namespace kq308 {

struct UdevRulePlaces {
    // The folders udev reads rules from.
    std::vector<std::string> udevDirs;
    // The rule as `cmake --install` or the package put it beside this program;
    // empty when the program does not lie in an installed layout.
    std::string installedCopy;
    // The rule in the source tree this program was built from.
    std::string sourceCopy;
};

// The places for this program on this machine.
UdevRulePlaces SystemUdevRulePlaces();

// Where an installed program at exePath finds its rule: binDir and rulesDir are
// the install folders, relative to the prefix (rulesDir may be absolute).
// Empty when exePath does not lie in binDir.
std::string InstalledUdevRule(const std::string& exePath, const std::string& binDir, const std::string& rulesDir);

// Where udev has the rule: how to make it apply; otherwise how to install it,
// from the first copy that exists.
std::string UdevRuleHint(const UdevRulePlaces& places);

}  // namespace kq308
