/*
 * Reads a JSON-lines log and holds each line against the recorded traffic of the virtual devices,
 * which decides what is true. JudgeStationLog picks the units that need a line, sorts them by
 * first opening, and gives each line to the first unit not yet logged that Names accepts.
 * CheckLine then tests the line's other fields against that unit. Findings and the verdict gather
 * in one Judgement, and judging goes on after a failure so that a run shows all its findings; only
 * an unreadable log ends it early.
 */
#include "tests/e2e/emulator/StationLog.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

namespace e2e {
namespace {

// The command report and the 2048 data reports after it.
constexpr std::size_t kReportsPerImage = 1 + 2048;

using Json = nlohmann::json;

std::string Format(const char* fmt, auto... args) {
    // Text beyond 511 characters is cut, so a long log line quoted in a finding can lose its end.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

bool ReceivedWholeImage(const LoggedDevice& unit, const std::vector<std::uint8_t>& image) {
    const auto& outputs = unit.device->Outputs();
    // The count comes first, so a missing or an extra report means the image is not whole, even
    // when the others match.
    if (outputs.size() != kReportsPerImage) return false;
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        if (outputs[k].data != ExpectedReport(k, unit.reportLength, image)) return false;
    }
    return true;
}

Json StringOrNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

// The defaults make a missing field a mismatch. A missing path or location becomes null, which
// equals no string; a missing serial becomes "?", because null is the right value for a unit
// without a serial.
bool Names(const Json& line, const LoggedDevice& unit) {
    const DeviceConfig& config = unit.device->Config();
    return line.value("path", Json()) == Json("/dev/" + unit.device->HidrawName()) &&
           line.value("serial", Json("?")) == StringOrNull(config.serial) &&
           line.value("location", Json()) == Json(config.phys);
}

// Every field of one line against the unit it names; findings go to j.
void CheckLine(const Json& line, const LoggedDevice& unit, const std::vector<std::uint8_t>& image,
               const std::vector<std::string>& command, Judgement& j) {
    const UhidDevice& device = *unit.device;
    const DeviceConfig& config = device.Config();
    // Only failures add a finding, so one bad line can give several.
    auto check = [&](bool good, const std::string& what) {
        if (good) return;
        j.passed = false;
        j.lines.push_back("     FAIL " + what + " in " + line.dump());
    };

    // Tests the shape only: whole seconds and a closing Z, without a fraction or an offset.
    static const std::regex kUtc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
    // A missing field reads as null, here and below, so it fails its check instead of throwing.
    const Json time = line.value("time", Json());
    check(time.is_string() && std::regex_match(time.get<std::string>(), kUtc), "time is not UTC ISO 8601");
    check(line.value("vendor_id", Json()) == Json(Format("%04x", config.vendor)), "wrong vendor_id");
    check(line.value("product_id", Json()) == Json(Format("%04x", config.product)), "wrong product_id");
    unsigned sum = 0;
    for (auto b : image) sum += b;
    // The low 16 bits of the byte sum, as four upper-case hex digits: 16384 bytes of 0xFF add up
    // to 0x3FC000 and give "C000".
    check(line.value("checksum", Json()) == Json(Format("%04X", sum & 0xFFFFu)), "wrong checksum");
    const Json file = line.value("image", Json());
    // As given to the command (within a shell's script when one runs it).
    check(
        file.is_string() && !file.get<std::string>().empty() &&
            std::any_of(command.begin(), command.end(),
                        [&](const std::string& arg) { return arg.find(file.get<std::string>()) != std::string::npos; }),
        "image names no file given to the command");

    // ok must say exactly what the device holds.
    const bool whole = ReceivedWholeImage(unit, image);
    const Json ok = line.value("ok", Json());
    check(ok.is_boolean(), "ok is not true or false");
    if (ok.is_boolean() && ok.get<bool>() != whole)
        check(false, Format("ok is %s but the device %s", whole ? "false" : "true",
                            whole ? "received the whole image byte-exact" : "does not hold the whole image"));

    const std::size_t received = device.Outputs().size();
    const Json error = line.value("error", Json());
    if (whole) {
        check(!line.contains("error"), "an error for a unit that got the image");
    } else {
        check(error.is_string() && !error.get<std::string>().empty(), "no error for a failed unit");
        // The report that failed is the first one the device never got.
        if (error.is_string() && received >= 1 && received < kReportsPerImage) {
            // Data reports are numbered from 0 and the command is not counted. A device with 101
            // reports holds the command and data reports 0 to 99, so the error must name "data
            // report 100 of 2048". With no report at all, or a full count with wrong bytes, there
            // is no such number to ask for.
            const std::string failed = Format("data report %zu of 2048", received - 1);
            check(error.get<std::string>().find(failed) != std::string::npos, "the error does not name " + failed);
        }
    }

    const Json seconds = line.value("seconds", Json());
    check(seconds.is_number() && seconds.get<double>() >= 0, "seconds is not a number");
    if (seconds.is_number() && received >= 2) {
        // The unit's time spans its first and last report (printed to 1 ms).
        const double span =
            static_cast<double>((device.Outputs().back().arrival - device.Outputs().front().arrival).count()) / 1e9;
        // The millisecond of slack covers the rounding in the log: a span of 4.2874 s logged as
        // 4.287 passes, as 4.288 is not less.
        check(seconds.get<double>() + 0.001 >= span, Format("seconds shorter than the %.3f s between the device's "
                                                            "first and last report",
                                                            span));
    }
    j.lines.push_back(Format("     %s: %zu reports, %s; logged ok %s, %.3f s%s%s", config.name.c_str(), received,
                             whole ? "the whole image byte-exact" : "not the whole image",
                             ok.is_boolean() ? (ok.get<bool>() ? "true" : "false") : "?",
                             seconds.is_number() ? seconds.get<double>() : -1.0, error.is_string() ? ", error: " : "",
                             error.is_string() ? error.get<std::string>().c_str() : ""));
}

}  // namespace

Judgement JudgeStationLog(const std::string& logPath, const std::vector<LoggedDevice>& devices,
                          const std::vector<std::uint8_t>& image, const std::vector<std::string>& command) {
    Judgement j;
    std::ifstream file(logPath, std::ios::binary);
    if (!file) {
        j.passed = false;
        j.lines.push_back("FAIL no log at " + logPath);
        return j;
    }
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    // The incomplete line is still judged below. An empty log passes here and fails further down
    // when a unit needed a line.
    if (!text.empty() && text.back() != '\n') {
        j.passed = false;
        j.lines.push_back("FAIL the log's last line is not complete");
    }

    // Units the program must have logged, in the order it took them.
    std::vector<LoggedDevice> units;
    // Units with another expectation are left out, so a line that names one of them matches
    // nothing and fails.
    for (const auto& unit : devices) {
        if (unit.expectation == Expectation::Image || unit.expectation == Expectation::Prefix ||
            unit.expectation == Expectation::Refused)
            units.push_back(unit);
    }
    // A unit without an opening sorts last, and one without a close counts as still in use, so it
    // demands no place before another.
    auto firstOpen = [](const LoggedDevice& unit) {
        const auto& opens = unit.device->Opens();
        return opens.empty() ? std::chrono::nanoseconds::max() : opens.front();
    };
    auto lastClose = [](const LoggedDevice& unit) {
        const auto& closes = unit.device->Closes();
        return closes.empty() ? std::chrono::nanoseconds::max() : closes.back();
    };
    std::stable_sort(units.begin(), units.end(),
                     [&](const LoggedDevice& a, const LoggedDevice& b) { return firstOpen(a) < firstOpen(b); });
    std::vector<bool> logged(units.size(), false);

    std::stringstream lines(text);
    std::size_t number = 0;
    for (std::string raw; std::getline(lines, raw);) {
        ++number;
        Json line;
        // An empty line fails to parse too, so a blank line in the log is a failure.
        try {
            line = Json::parse(raw);
        } catch (const Json::exception&) {
            j.passed = false;
            j.lines.push_back(Format("FAIL log line %zu is not JSON: %s", number, raw.c_str()));
            continue;
        }
        if (!line.is_object()) {
            j.passed = false;
            j.lines.push_back(Format("FAIL log line %zu is not an object: %s", number, raw.c_str()));
            continue;
        }
        // Logged units are skipped, so a second line for the same unit finds no match.
        std::size_t u = 0;
        while (u < units.size() && (logged[u] || !Names(line, units[u]))) ++u;
        if (u == units.size()) {
            j.passed = false;
            j.lines.push_back(
                Format("FAIL log line %zu names no unit plugged and not yet logged: %s", number, raw.c_str()));
            continue;
        }
        // Units written side by side may finish in either order; one that was
        // done with before this one was opened must be logged before it.
        bool inOrder = true;
        // Unit A closed at 2.0 s and B opened at 2.5 s: a line for B while A has none is out of
        // order. Had B opened at 1.5 s, either order would do.
        for (std::size_t v = 0; v < units.size(); ++v) {
            if (v != u && !logged[v] && lastClose(units[v]) < firstOpen(units[u])) inOrder = false;
        }
        j.lines.push_back(Format("%s log line %zu: %s %s serial %s location %s", inOrder ? "ok  " : "FAIL", number,
                                 units[u].device->Config().name.c_str(), line.value("path", Json()).dump().c_str(),
                                 line.value("serial", Json()).dump().c_str(),
                                 line.value("location", Json()).dump().c_str()));
        if (!inOrder) {
            j.passed = false;
            j.lines.push_back("     FAIL logged before a unit that was taken earlier");
        }
        // Marked even when out of order, so that the unit is not reported as missing as well.
        logged[u] = true;
        CheckLine(line, units[u], image, command, j);
    }
    for (std::size_t u = 0; u < units.size(); ++u) {
        if (logged[u]) continue;
        j.passed = false;
        j.lines.push_back("FAIL no log line for " + units[u].device->Config().name);
    }
    j.lines.push_back(Format("%s %zu log lines for %zu units", j.passed ? "ok  " : "FAIL", number, units.size()));
    return j;
}

}  // namespace e2e
