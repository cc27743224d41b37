// kq308 in the user's language: its usage errors, failures and summaries in
// the catalogue's words by gettext's rules, while what programs read (--json
// lines, log records) stays the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "res/i18n/Tr.h"
#include "tests/cli/Kq308Process.h"

namespace {
using kq308::test::Image;
using kq308::test::Kq308Exe;
using kq308::test::Result;
using kq308::test::RunProcess;
using kq308::test::Temp;

// Runs kq308 under a chosen locale, which the shared Kq308 helper cannot do because it forces
// LC_ALL=C. LC_ALL and LC_MESSAGES are removed from the child's environment since either would
// outrank LANG and hide the value under test. A null language, lang or deviceList unsets its
// variable. The arguments are split at blanks, so a single argument cannot contain one.
Result Kq308In(const char* language, const char* lang, const char* deviceList, const std::string& args) {
    std::vector<std::string> argv{Kq308Exe()};
    std::istringstream in(args);
    for (std::string word; in >> word;) argv.push_back(word);
    auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    return RunProcess(argv, {{"LANGUAGE", value(language)},
                             {"LC_ALL", std::nullopt},
                             {"LC_MESSAGES", std::nullopt},
                             {"LANG", value(lang)},
                             {"KQ308_VIRTUAL_DEVICE", value(deviceList)}});
}

// The bad --count value is refused while the arguments are read, hence exit code 2 and no device
// list. Each row pairs LANGUAGE and LANG with a part of the expected message: "fr:de" must give
// French, the first entry that has a catalogue, and "pt_BR:ja" must fall through to Japanese.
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
        // A null language is shown as "-", because a std::string must not be built from a null
        // pointer.
        SCOPED_TRACE(std::string(c.language ? c.language : "-") + " " + c.lang);
        const Result r = Kq308In(c.language, c.lang, nullptr, "station " + Image() + " --count 0x3");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    }
    // The command name is refused on another path than an option's value, so its message is looked
    // up separately.
    const Result unknown = Kq308In("de", "C.UTF-8", nullptr, "flash");
    EXPECT_NE(unknown.err.find("unbekannter Befehl „flash“"), std::string::npos) << unknown.err;
}

// Times and durations differ from run to run; every other byte must not.
std::string WithoutTimes(const std::string& json) {
    // Group 1 is the key, group 2 a quoted string or a bare number. With it "seconds":1.25 becomes
    // "seconds":T. A null value does not match and stays visible to the comparison.
    static const std::regex times(
        R"re("(time|timestamp|record_id|seconds|elapsed[a-z_]*|started|ended)":("[^"]*"|[0-9.e+-]+))re");
    // The key is put back, so a field that is missing in one language still shows as a difference.
    return std::regex_replace(json, times, "\"$1\":T");
}

TEST(CliLanguage, JsonOutputIsTheSameInEveryLanguage) {
    for (const std::string& command : {std::string("list --json"), "download " + Image() + " --json"}) {
        const std::string& args = command;
        const char* devices = "primary:fail-write=5:serial=S,legacy2";
        const Result english = Kq308In(nullptr, "C.UTF-8", devices, command);
        // Two empty outputs would compare equal and prove nothing, so the English run must have
        // printed something first.
        ASSERT_FALSE(english.out.empty()) << args;
        for (const char* language : {"de", "zh_CN", "pl", "en@pseudo"}) {
            const Result other = Kq308In(language, "C.UTF-8", devices, command);
            EXPECT_EQ(other.exitCode, english.exitCode) << args << " " << language;
            EXPECT_EQ(WithoutTimes(other.out), WithoutTimes(english.out)) << args << " " << language;
        }
    }
}

// Units run at once: their lines, and the sequence of their records, come in
// the order they end, whatever the language.
std::string UnitLines(const std::string& json) {
    // Masks the number, so that "sequence":12 becomes "sequence":N. Without this, two units ending
    // in the other order would give different lines even after sorting.
    static const std::regex sequence(R"re("sequence":[0-9]+)re");
    std::istringstream in(std::regex_replace(WithoutTimes(json), sequence, "\"sequence\":N"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Sorting drops the order but keeps duplicates, so a line that is missing or written twice
    // still makes two runs differ.
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string& line : lines) sorted += line + "\n";
    return sorted;
}

// The texts a language's catalogue gives, as the test's own lookup finds them.
struct InLanguage {
    // Switches the test process itself, not kq308, whose language comes from its environment. The
    // destructor goes back to "C" rather than to an earlier language, so these objects must not be
    // nested. Copying is deleted because the copy's end would reset the language while the
    // original is still in use.
    explicit InLanguage(const char* language) { EXPECT_TRUE(kq308::i18n::SetLanguage(language)) << language; }
    ~InLanguage() { kq308::i18n::SetLanguage("C"); }
    InLanguage(const InLanguage&) = delete;
    InLanguage& operator=(const InLanguage&) = delete;
};

// A refusal of a single download, and a run of several units with its table:
// people read them in their language, programs the same bytes as in English.
TEST(CliLanguage, FailuresAndSummariesInTheUsersLanguage) {
    using kq308::i18n::Format;
    using kq308::i18n::Tr;
    using kq308::i18n::TrC;
    // Both units fail, each in its own way: the primary at its second data report, the legacy
    // device by refusing the image. That gives the "0 ok, 2 failed" checked below.
    const char* all = "primary:serial=A:fail-write=2,legacy:serial=L";
    const std::string log = Temp("language.jsonl");
    // With records null the run gets no --log. Otherwise the log is read back through UnitLines,
    // and removing the old file first keeps the records of an earlier run out of it.
    const auto run = [&](const char* language, const char* devices, const std::string& args, std::string* records) {
        std::remove(log.c_str());
        Result r = Kq308In(language, "C.UTF-8", devices, args + (records ? " --log " + log : ""));
        if (records) *records = UnitLines(kq308::test::ReadText(log));
        return r;
    };
    std::string englishRecords;
    const Result englishRefusal = run(nullptr, "legacy", "download " + Image(), nullptr);
    const Result englishAll = run(nullptr, all, "download " + Image() + " --all", nullptr);
    const Result englishJson = run(nullptr, all, "download " + Image() + " --all --json", &englishRecords);
    // Proves that the baseline really holds the English refusal; the later equality of records
    // then shows that they stay English in the other languages.
    ASSERT_NE(englishRecords.find("is a legacy device"), std::string::npos) << englishRecords;
    ASSERT_NE(englishAll.out.find("0 ok, 2 failed"), std::string::npos) << englishAll.out;

    for (const char* language : {"de", "zh_CN"}) {
        SCOPED_TRACE(language);
        const Result refusal = run(language, "legacy", "download " + Image(), nullptr);
        const Result several = run(language, all, "download " + Image() + " --all", nullptr);
        std::string records;
        const Result json = run(language, all, "download " + Image() + " --all --json", &records);

        EXPECT_EQ(refusal.exitCode, englishRefusal.exitCode);
        EXPECT_EQ(several.exitCode, englishAll.exitCode);
        EXPECT_EQ(UnitLines(json.out), UnitLines(englishJson.out));
        EXPECT_EQ(records, englishRecords);

        // Needed from here on for the lookups by Tr and TrC. It ends with each pass of the loop,
        // so the next language starts from "C".
        const InLanguage in(language);
        const char* refused = Tr("%1$s (%2$s) is a legacy device, which does not take this image; nothing was written");
        const char* summary = Tr("%1$d ok, %2$d failed");
        // A translation without its placeholder would leave Format no place for the device's path.
        ASSERT_NE(std::string(refused).find("%1$s"), std::string::npos);
        // If the lookup fell back to English, the checks below would pass on untranslated output.
        ASSERT_STRNE(summary, "%1$d ok, %2$d failed");
        EXPECT_NE(refusal.err.find("kq308: " + Format(refused, {"virtual:0", "1d79:0120"}) + "\n"), std::string::npos)
            << refusal.err;
        // The legacy device is second in this list, so its path is virtual:1, not virtual:0 as in
        // the single download.
        EXPECT_NE(several.err.find("kq308: " + Format(refused, {"virtual:1", "1d79:0120"}) + "\n"), std::string::npos)
            << several.err;
        // The empty second argument cuts the text off where the reason would begin, so the search
        // does not depend on the reason's wording. This works only while a translation keeps %2$s
        // at its end.
        EXPECT_NE(several.err.find(Format(Tr("download to %1$s failed: %2$s"), {"virtual:0", ""})), std::string::npos)
            << several.err;
        EXPECT_NE(several.out.find(TrC("column", "result")), std::string::npos) << several.out;
        EXPECT_NE(several.out.find(TrC("result", "refused")), std::string::npos) << several.out;
        // The newlines on both sides require the summary to be a line of its own.
        EXPECT_NE(several.out.find("\n" + Format(summary, {0, 2}) + "\n"), std::string::npos) << several.out;
        // The unit's failure on stderr is the user's, the JSON result's English.
        EXPECT_NE(json.err.find(Format(refused, {"virtual:1", "1d79:0120"})), std::string::npos) << json.err;
    }
    std::remove(log.c_str());
}

}  // namespace
