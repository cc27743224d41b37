#pragma once
// The program's texts in the user's language. The catalogues (po/<lang>.po,
// English msgids) are compiled into the program at build time; a text missing
// from the chosen catalogue stays English. xgettext keywords: Tr, TrC:1c,2,
// TrN:1,2, TrNoop (marks a text that is looked up later, e.g. in a template),
// TrNNoop:1,2 (the same for a text with plural forms).

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace kq308::i18n {

// The text in the current language, or msgid itself. Never null for a
// non-null msgid; the result lives as long as the program.
const char* Tr(const char* msgid);
// The same with a context, for an English word that has two meanings.
const char* TrC(const char* context, const char* msgid);
// The form for n, chosen by the language's plural rule; English: singular for 1.
const char* TrN(const char* singular, const char* plural, std::uint64_t n);
// The text in UTF-8 whatever SetNarrowEncoder says: for texts a backend
// converts from UTF-8 itself (the Win32 dialog templates).
const char* TrUtf8(const char* msgid);
// Marks a text for extraction only (dialog templates); Tr() it where shown.
constexpr const char* TrNoop(const char* msgid) {
    return msgid;
}
// Marks a text with plural forms for extraction only; TrN() it where shown.
struct PluralText {
    const char* singular;
    const char* plural;
};
constexpr PluralText TrNNoop(const char* singular, const char* plural) {
    return {singular, plural};
}
// Which of the current language's plural forms n takes (English: 0 for 1,
// else 1): for front ends that choose among forms themselves (the web page).
unsigned long PluralIndex(std::uint64_t n);

// One argument of Format: a text or a whole number.
class Arg {
public:
    Arg(std::string_view text) : m_text(text) {}  // NOLINT(google-explicit-constructor): arguments read naturally
    Arg(const char* text) : m_text(text ? text : "") {}  // NOLINT(google-explicit-constructor)
    Arg(const std::string& text) : m_text(text) {}       // NOLINT(google-explicit-constructor)
    template <typename Integer>
    requires std::is_integral_v<Integer> Arg(Integer value)
        : m_number(std::to_string(value)), m_text(m_number) {}  // NOLINT(google-explicit-constructor)
    // Only ever built in place in Format's list: the text may point into m_number.
    Arg(const Arg&) = delete;
    Arg& operator=(const Arg&) = delete;
    std::string_view Text() const { return m_text; }

private:
    std::string m_number;
    std::string_view m_text;
};

// printf's directives, every argument as text: %s, %d, %u, %lu, %llu, and
// positional %1$s, %2$d, ... so that a translation may reorder them; %% is
// one percent sign. A directive without an argument is left as written.
std::string Format(std::string_view pattern, std::initializer_list<Arg> args);

// Chooses the catalogue for a language tag ("de", "zh_CN", "pl_PL.UTF-8",
// "zh-Hans-CN", "zh_TW" falls back to "zh"); "C", "POSIX", "en" and unknown
// tags mean English. Returns whether a catalogue was found.
bool SetLanguage(std::string_view tag);
// The current catalogue's code ("de", "zh_CN"), empty for English.
std::string_view CurrentLanguage();
// The catalogue codes built into the program, sorted.
std::span<const std::string_view> AvailableLanguages();

// The Win32 program's narrow texts are in the ANSI code page (file names
// come from and go to the A functions): its backend installs the conversion
// from UTF-8 at start-up, and Tr, TrC and TrN return the converted texts
// from then on. Null: UTF-8 (Linux, the web).
using NarrowEncoder = std::string (*)(std::string_view utf8);
void SetNarrowEncoder(NarrowEncoder encoder);

// The user's languages by gettext's rules, in order of preference: LANGUAGE
// (a colon-separated list, honoured unless the locale is C or POSIX), else the locale
// of LC_ALL, LC_MESSAGES or LANG. getenv is a parameter for the tests.
using GetEnv = const char* (*)(const char* name);
std::string PreferredLanguages(GetEnv getEnv);

// Sets the first of the preferred languages ("fr:de:pl") that has a
// catalogue; English named before any is English. Returns the code chosen.
std::string_view ChooseLanguage(std::string_view preferred);

// The program's choice at start-up: gettext's rules over the environment,
// and where it names no language (the usual case on Windows) the system's
// UI language (platform/UiLanguage.h; empty on Linux). The code chosen,
// empty for English.
std::string_view ChooseUserLanguage(std::string_view systemUiLanguage);

}  // namespace kq308::i18n
