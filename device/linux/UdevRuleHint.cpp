// The hint for a permission error on a hidraw node.
#include "device/linux/UdevRuleHint.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <system_error>

namespace kq308 {
namespace {

constexpr const char* kRuleName = "70-kq308.rules";

bool IsFile(const std::string& path) {
    std::error_code ignored;
    return !path.empty() && std::filesystem::is_regular_file(path, ignored);
}

// The hint is a command to paste: a path with a blank or a quote must stay one word.
std::string ShellWord(const std::string& text) {
    bool plain = !text.empty();
    for (char c : text) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                          c == '.' || c == '_' || c == '-' || c == '+';
        plain = plain && safe;
    }
    if (plain) return text;
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::string InstalledUdevRule(const std::string& exePath, const std::string& binDir, const std::string& rulesDir) {
    namespace fs = std::filesystem;
    const fs::path rules(rulesDir);
    if (rules.is_absolute()) return (rules / kRuleName).string();
    fs::path prefix = fs::path(exePath).parent_path();
    const fs::path bin = fs::path(binDir).relative_path();
    if (bin.empty() || !fs::path(exePath).is_absolute()) return {};
    for (auto part = bin.end(); part != bin.begin();) {
        --part;
        if (part->empty()) continue;  // a trailing separator
        if (prefix.filename() != *part) return {};
        prefix = prefix.parent_path();
    }
    return (prefix / rules / kRuleName).string();
}

UdevRulePlaces SystemUdevRulePlaces() {
    UdevRulePlaces places;
    places.udevDirs = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0)
        places.installedCopy = InstalledUdevRule(std::string(exe, static_cast<std::size_t>(n)), KQ308_INSTALL_BINDIR,
                                                 KQ308_UDEV_RULES_DIR);
    places.sourceCopy = KQ308_SOURCE_UDEV_RULE;
    return places;
}

std::string UdevRuleHint(const UdevRulePlaces& places) {
    for (const std::string& dir : places.udevDirs) {
        const std::string rule = (std::filesystem::path(dir) / kRuleName).string();
        // udev has it, so the node was made before the rule came, or the user
        // is not the one at the seat (uaccess serves only that one).
        if (IsFile(rule))
            return "the udev rule " + rule +
                   " opens the device to the user at the seat: replug it (or run sudo udevadm trigger); "
                   "from another session, such as ssh, it stays closed";
    }
    std::string copy = "res/" + std::string(kRuleName);
    std::string from = " from the source tree";
    for (const std::string* candidate : {&places.installedCopy, &places.sourceCopy}) {
        if (IsFile(*candidate)) {
            copy = *candidate;
            from.clear();
            break;
        }
    }
    return "install the udev rule" + from + ": sudo install -m 644 " + ShellWord(copy) +
           " /etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm trigger (then replug the device)";
}

}  // namespace kq308
