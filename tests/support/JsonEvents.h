#pragma once
// Reading kq308's --json event lines in tests. A trigger on a progress event
// compares the number: the first event of a percent range may carry any
// value in it (1.00 on an idle machine, 1.17 on a loaded one), so a text
// such as "percent":1.0 matches only under some timings.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kq308::test {

// The "percent" of a progress event line; none for any other line.
inline std::optional<double> ProgressPercent(std::string_view line) {
    const nlohmann::json event = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!event.is_object() || event.value("event", "") != "progress") return std::nullopt;
    const auto percent = event.find("percent");
    if (percent == event.end() || !percent->is_number()) return std::nullopt;
    return percent->get<double>();
}

// Whether line is a progress event at or past percent.
inline bool ProgressReached(std::string_view line, double percent) {
    const std::optional<double> at = ProgressPercent(line);
    return at && *at >= percent;
}

}  // namespace kq308::test
