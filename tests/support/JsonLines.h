#pragma once
// Output of JSON lines (kq308 --json, a --log file) read back: one value per
// non-empty line (a Windows line end too: JSON reads its '\r' as white
// space); a line that is not JSON fails the test that reads it.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kq308::test {

inline std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> values;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(value.is_discarded()) << "not JSON: " << line;
        values.push_back(value);
    }
    return values;
}

}  // namespace kq308::test
