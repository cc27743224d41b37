// The lookup over the fixture catalogues pl, zh, zh_CN and the pseudo-language.
#include <gtest/gtest.h>

#include <string>

#include "res/i18n/Tr.h"

namespace {
using namespace kq308::i18n;

// These tests select a language and check the texts, plural forms and language codes that follow
// from it, then the formatting of arguments into those texts. The chosen language is state shared
// by the whole process, so each lookup depends on the last SetLanguage or ChooseLanguage call. The
// fixture goes back to English after each test, so that no choice leaks into the next one. A
// narrow encoder is shared in the same way, but the test that installs it has to remove it.
class TrTest : public ::testing::Test {
protected:
    void TearDown() override { SetLanguage("C"); }
};

TEST_F(TrTest, EnglishIsTheMsgidItself) {
    SetLanguage("C");
    EXPECT_STREQ(Tr("Open"), "Open");
    EXPECT_STREQ(TrC("state", "Open"), "Open");
    EXPECT_STREQ(TrN("%d device", "%d devices", 1), "%d device");
    // English uses the singular for exactly 1, so zero takes the plural.
    EXPECT_STREQ(TrN("%d device", "%d devices", 0), "%d devices");
    EXPECT_STREQ(Tr("Not in any catalogue"), "Not in any catalogue");
}

TEST_F(TrTest, FallsBackToEnglishPerString) {
    ASSERT_TRUE(SetLanguage("pl"));
    EXPECT_STREQ(Tr("Open"), "Otwórz");
    EXPECT_STREQ(Tr("Exit"), "Exit");                                // fuzzy
    EXPECT_STREQ(Tr("About Tarvik(&A)..."), "About Tarvik(&A)...");  // untranslated
    EXPECT_STREQ(Tr("Gone"), "Gone");                                // obsolete
    EXPECT_STREQ(Tr("Never extracted"), "Never extracted");
}

TEST_F(TrTest, ContextSeparatesOneEnglishWord) {
    ASSERT_TRUE(SetLanguage("pl"));
    EXPECT_STREQ(Tr("Open"), "Otwórz");
    EXPECT_STREQ(TrC("state", "Open"), "Otwarte");
    // A context the catalogue lacks gives the English word, not the translation stored without
    // context.
    EXPECT_STREQ(TrC("verb", "Open"), "Open");
}

TEST_F(TrTest, PolishHasThreePluralForms) {
    ASSERT_TRUE(SetLanguage("pl_PL.UTF-8"));
    // Polish takes the first form for exactly 1, the second when the last digit is 2 to 4 but the
    // last two are not 12 to 14, and the third otherwise. So 22 takes the second, while 12, 112
    // and 1001 take the third. The largest count is 2^32 + 6: cut to 32 bits it would be 6 and
    // wrongly take the third form.
    const struct {
        std::uint64_t n;
        const char* form;
    } cases[] = {
        {1, "%d urządzenie"},    {2, "%d urządzenia"},
        {4, "%d urządzenia"},    {5, "%d urządzeń"},
        {12, "%d urządzeń"},     {22, "%d urządzenia"},
        {25, "%d urządzeń"},     {0, "%d urządzeń"},
        {112, "%d urządzeń"},    {1001, "%d urządzeń"},
        {1022, "%d urządzenia"}, {4294967302ULL, "%d urządzenia"},  // past 32 bits: 2 modulo 100 still
    };
    for (const auto& c : cases) EXPECT_STREQ(TrN("%d device", "%d devices", c.n), c.form) << c.n;
}

// The web page picks plural forms itself from PluralIndex for n below 200,
// and for larger n from 100 + n % 100: that must be the form TrN picks.
TEST_F(TrTest, PluralIndexFollowsTheRuleAndRepeatsPastTwoHundred) {
    // Going through the compiled list covers a newly added catalogue without a change here.
    for (const std::string_view code : AvailableLanguages()) {
        ASSERT_TRUE(SetLanguage(code));
        for (std::uint64_t n : {0ULL, 1ULL, 2ULL, 5ULL, 22ULL, 112ULL, 1022ULL, 4294967302ULL}) {
            const unsigned long index = PluralIndex(n);
            // 1022 folds to 122, which keeps the last two digits. The added 100 keeps a count such
            // as 1001 from folding to 1, which has a form of its own in Polish.
            const unsigned long folded = PluralIndex(n < 200 ? n : 100 + n % 100);
            EXPECT_EQ(index, folded) << code << " " << n;
        }
    }
    ASSERT_TRUE(SetLanguage("pl"));
    EXPECT_EQ(PluralIndex(1), 0u);
    EXPECT_EQ(PluralIndex(22), 1u);
    EXPECT_EQ(PluralIndex(25), 2u);
    SetLanguage("C");
    EXPECT_EQ(PluralIndex(1), 0u);
    EXPECT_EQ(PluralIndex(0), 1u);
}

TEST_F(TrTest, OneFormLanguagesUseItForEveryCount) {
    ASSERT_TRUE(SetLanguage("zh"));
    for (std::uint64_t n : {0, 1, 2, 5, 100}) EXPECT_STREQ(TrN("%d device", "%d devices", n), "%d 个设备") << n;
}

TEST_F(TrTest, LanguageTagsFindTheirCatalogue) {
    const struct {
        const char* tag;
        const char* code;  // "" for English
    } cases[] = {
        {"pl", "pl"},
        {"pl_PL.UTF-8", "pl"},
        {"pl-PL", "pl"},
        {"zh_CN.UTF-8", "zh_CN"},
        {"zh-CN", "zh_CN"},
        {"zh-Hans-CN", "zh_CN"},
        {"zh_TW", "zh"},  // no zh_TW: the language without its territory
        {"zh-Hant", "zh"},
        {"ZH_cn", "zh_CN"},
        {"de_DE.UTF-8", ""},  // no such catalogue
        {"C", ""},
        {"C.UTF-8", ""},
        {"POSIX", ""},
        {"en_US.UTF-8", ""},
        {"", ""},
        {"en@pseudo", "en@pseudo"},
    };
    for (const auto& c : cases) {
        SetLanguage("pl");  // a choice must replace the one before
        // The result tells whether a catalogue was chosen, so it is false for English too; that is
        // why calls with "C" elsewhere are not asserted.
        EXPECT_EQ(SetLanguage(c.tag), *c.code != '\0') << c.tag;
        EXPECT_EQ(CurrentLanguage(), c.code) << c.tag;
    }
}

TEST_F(TrTest, ChoosesTheFirstPreferredLanguageWithACatalogue) {
    const struct {
        const char* preferred;
        const char* code;
    } cases[] = {
        {"fr:de:pl", "pl"},
        {"zh_TW:pl", "zh"},
        {"en:pl", ""},  // English named first wins
        {"fr", ""},
        {"::pl_PL", "pl"},
        {"", ""},
        // A browser's navigator.languages, as the web page passes them.
        {"zh-Hant-TW:pl", "zh"},
        {"en-US:en:pl", ""},
        {"fr-CA:pl-PL", "pl"},
    };
    // Entries are tried from left to right, and each may fall back to its bare language before the
    // next is tried: "zh_TW:pl" gives zh, not pl. Empty entries are skipped.
    for (const auto& c : cases) {
        // Starting from another catalogue shows that a list without a match switches to English
        // instead of keeping the old choice.
        SetLanguage("zh_CN");
        EXPECT_EQ(ChooseLanguage(c.preferred), c.code) << c.preferred;
        EXPECT_EQ(CurrentLanguage(), c.code) << c.preferred;
    }
}

// A fake environment for gettext's rules.
struct Env {
    // In each field null stands for an unset variable, and an empty string must count as the same.
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
};
// FakeGetEnv is passed as a plain function pointer and cannot capture the current case, so it
// reads it from here. This must point to a live Env before the call.
const Env* g_env = nullptr;
const char* FakeGetEnv(const char* name) {
    const std::string n = name;
    if (n == "LANGUAGE") return g_env->language;
    if (n == "LC_ALL") return g_env->lcAll;
    if (n == "LC_MESSAGES") return g_env->lcMessages;
    if (n == "LANG") return g_env->lang;
    return nullptr;
}

TEST_F(TrTest, PreferredLanguagesFollowGettext) {
    // The locale is the first non-empty value of LC_ALL, LC_MESSAGES and LANG. LANGUAGE replaces
    // it only when that locale is set and is neither C nor POSIX.
    const struct {
        Env env;
        const char* preferred;
    } cases[] = {
        {{nullptr, nullptr, nullptr, "pl_PL.UTF-8"}, "pl_PL.UTF-8"},
        {{nullptr, nullptr, "zh_CN.UTF-8", "pl_PL.UTF-8"}, "zh_CN.UTF-8"},
        {{nullptr, "de_DE.UTF-8", "zh_CN.UTF-8", "pl_PL.UTF-8"}, "de_DE.UTF-8"},
        {{"ja:pl", nullptr, nullptr, "de_DE.UTF-8"}, "ja:pl"},
        {{"ja:pl", "C", nullptr, "de_DE.UTF-8"}, "C"},  // LANGUAGE does not apply in the C locale
        {{"ja:pl", nullptr, nullptr, nullptr}, ""},
        {{"ja", "C.UTF-8", nullptr, nullptr}, "ja"},  // as glibc: C.UTF-8 is no C locale here
        {{"ja", "POSIX", nullptr, nullptr}, "POSIX"},
        {{"", "", "", "fr_FR.UTF-8"}, "fr_FR.UTF-8"},  // empty is unset
        {{nullptr, nullptr, nullptr, nullptr}, ""},
    };
    for (const auto& c : cases) {
        g_env = &c.env;
        EXPECT_EQ(PreferredLanguages(&FakeGetEnv), c.preferred) << c.preferred;
    }
}

TEST_F(TrTest, FormatFillsDirectivesInAnyOrder) {
    const struct {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"%s to %s", "a.bin to dev"},
        {"%2$s <- %1$s", "dev <- a.bin"},
        {"%1$s %1$s", "a.bin a.bin"},
        {"100%% of %s", "100% of a.bin"},
        {"%d bytes, %lu, %llu, %u", "a.bin bytes, dev, 16384, %u"},  // a fourth directive has no argument
        {"%4$s", "%4$s"},
        {"%0$s %x 50% ", "%0$s %x 50% "},
        {"trailing %", "trailing %"},
    };
    // The argument decides how it is printed, not the directive's letter: %d shows "a.bin" as it
    // is. Directives that are unknown or have no argument stay in the text.
    for (const auto& c : cases) EXPECT_EQ(Format(c.pattern, {"a.bin", "dev", 16384}), c.expected) << c.pattern;
    // Both ends matter: a negative number keeps its sign, and the largest 64-bit value is not read
    // as -1.
    EXPECT_EQ(Format("%d of %d", {-1, std::uint64_t{18446744073709551615ULL}}), "-1 of 18446744073709551615");
}

TEST_F(TrTest, TranslationsMayReorderArguments) {
    ASSERT_TRUE(SetLanguage("pl"));
    EXPECT_EQ(Format(Tr("Wrote %1$s to %2$s"), {"demo.bin", "/dev/hidraw3"}), "Do /dev/hidraw3 zapisano demo.bin");
    EXPECT_EQ(Format(TrN("%d device", "%d devices", 22), {22}), "22 urządzenia");
}

TEST_F(TrTest, PseudoLanguageIsLongerAndKeepsDirectivesAndMnemonics) {
    ASSERT_TRUE(SetLanguage("en@pseudo"));
    const std::string exit = Tr("Exit");
    EXPECT_NE(exit, "Exit");
    // Sizes are in UTF-8 bytes: 4 * 14 / 10 is 5 in whole numbers, so at least one byte more than
    // "Exit".
    EXPECT_GE(exit.size(), std::string("Exit").size() * 14 / 10);
    EXPECT_NE(exit.find("É"), std::string::npos) << exit;
    EXPECT_NE(std::string(Tr("About Tarvik(&A)...")).find("(&A)"), std::string::npos);
    const std::string wrote = Format(Tr("Wrote %1$s to %2$s"), {"demo.bin", "/dev/hidraw3"});
    EXPECT_NE(wrote.find("demo.bin"), std::string::npos) << wrote;
    EXPECT_NE(wrote.find("/dev/hidraw3"), std::string::npos) << wrote;
    EXPECT_NE(std::string(TrN("%d device", "%d devices", 2)).find("%d"), std::string::npos);
}

// Changes only ASCII letters and leaves the bytes of multibyte characters alone, so converted text
// is easy to tell from the original: "Otwórz" becomes "OTWóRZ".
std::string Upper(std::string_view utf8) {
    std::string out(utf8);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

TEST_F(TrTest, NarrowEncoderConvertsTranslationsButNotTemplateTexts) {
    ASSERT_TRUE(SetLanguage("pl"));
    // Kept across the encoder and language changes below, to be read again at the end.
    const char* before = Tr("Open");
    SetNarrowEncoder(&Upper);
    EXPECT_STREQ(Tr("Open"), "OTWóRZ");
    EXPECT_STREQ(TrC("state", "Open"), "OTWARTE");
    // The encoder gets the whole text, directives included, hence the %D.
    EXPECT_STREQ(TrN("%d device", "%d devices", 5), "%D URZąDZEń");
    EXPECT_STREQ(TrUtf8("Open"), "Otwórz");
    EXPECT_STREQ(Tr("Exit"), "Exit");      // English stays as written
    SetLanguage("zh_CN");                  // a later choice is converted too
    EXPECT_STREQ(Tr("Open"), "打开文件");  // no ASCII letter to change
    SetLanguage("pl");
    // TearDown resets only the language, so the encoder must be taken out here or later tests
    // would get upper-case texts.
    SetNarrowEncoder(nullptr);
    EXPECT_STREQ(Tr("Open"), "Otwórz");
    EXPECT_STREQ(before, "Otwórz");  // texts handed out earlier stay valid
}

TEST_F(TrTest, AvailableLanguagesAreTheCompiledCatalogues) {
    const auto codes = AvailableLanguages();
    // Order counts in this comparison, so a new fixture catalogue needs its code at the right
    // place in the list.
    EXPECT_EQ(std::vector<std::string_view>(codes.begin(), codes.end()),
              (std::vector<std::string_view>{"en@pseudo", "pl", "zh", "zh_CN"}));
}

}  // namespace
