// kq308 in the user's language: its usage errors in the catalogue's words by
// gettext's rules, while what programs read (--json lines) stays the same.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli/Kq308Process.h"

namespace {
using kq308::test::Image;
using kq308::test::Result;
using kq308::test::RunProcess;

Result Kq308In(const char* language, const char* lang, const char* deviceList, const std::string& args) {
    std::vector<std::string> argv{KQ308_EXE};
    std::istringstream in(args);
    for (std::string word; in >> word;) argv.push_back(word);
    auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    return RunProcess(argv, {{"LANGUAGE", value(language)},
                             {"LC_ALL", std::nullopt},
                             {"LC_MESSAGES", std::nullopt},
                             {"LANG", value(lang)},
                             {"KQ308_VIRTUAL_DEVICE", value(deviceList)}});
}

TEST(CliLanguage, UsageErrorsFollowGettextsRules) {
    const struct {
        const char* language;
        const char* lang;
        const char* expected;
    } cases[] = {
        {nullptr, "C.UTF-8", "must be a whole number from 1 to 1000000, not \"0x3\""},
        {"de", "C.UTF-8", "muss eine ganze Zahl von 1 bis 1000000 sein, nicht „0x3“"},
        {"zh_CN", "C.UTF-8", "必须是 1 到 1000000 之间的整数，而不是“0x3”"},
        {nullptr, "pl_PL.UTF-8", "musi być liczbą całkowitą od 1 do 1000000, a nie „0x3”"},
        {"fr:de", "C.UTF-8", "doit être un nombre entier de 1 à 1000000, pas « 0x3 »"},
        {"pt_BR:ja", "C.UTF-8", "1 から 1000000 までの整数が必要です（「0x3」ではありません）"},
        {"zh_TW", "C.UTF-8", "must be a whole number"},  // no Chinese of Taiwan or bare zh: English
        {"de", "C", "must be a whole number"},           // LANGUAGE does not apply in the C locale
        {"de", "POSIX", "must be a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language ? c.language : "-") + " " + c.lang);
        const Result r = Kq308In(c.language, c.lang, nullptr, "station " + Image() + " --count 0x3");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    }
    const Result unknown = Kq308In("de", "C.UTF-8", nullptr, "flash");
    EXPECT_NE(unknown.err.find("unbekannter Befehl „flash“"), std::string::npos) << unknown.err;
}

// Times and durations differ from run to run; every other byte must not.
std::string WithoutTimes(const std::string& json) {
    static const std::regex times(
        R"re("(time|timestamp|seconds|elapsed[a-z_]*|started|ended)":("[^"]*"|[0-9.e+-]+))re");
    return std::regex_replace(json, times, "\"$1\":T");
}

TEST(CliLanguage, JsonOutputIsTheSameInEveryLanguage) {
    for (const std::string& command : {std::string("list --json"), "download " + Image() + " --json"}) {
        const std::string& args = command;
        const char* devices = "primary:fail-write=5:serial=S,legacy2";
        const Result english = Kq308In(nullptr, "C.UTF-8", devices, command);
        ASSERT_FALSE(english.out.empty()) << args;
        for (const char* language : {"de", "zh_CN", "pl", "en@pseudo"}) {
            const Result other = Kq308In(language, "C.UTF-8", devices, command);
            EXPECT_EQ(other.exitCode, english.exitCode) << args << " " << language;
            EXPECT_EQ(WithoutTimes(other.out), WithoutTimes(english.out)) << args << " " << language;
        }
    }
}

}  // namespace
