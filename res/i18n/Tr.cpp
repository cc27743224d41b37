// The lookup: binary search in the compiled catalogue of the current language.
#include "res/i18n/Tr.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "res/i18n/Catalogue.h"

namespace kq308::i18n {

namespace {
using detail::Catalogue;
using detail::Entry;

// Set once at start-up, read by any thread (the dialog's download job too).
std::atomic<const Catalogue*> g_current{nullptr};

// The current catalogue's forms through the narrow encoder, null without one.
// Converted sets are kept for the program's life: a text handed out stays valid.
std::atomic<const std::vector<std::string>*> g_encoded{nullptr};
std::mutex g_encoderMutex;
NarrowEncoder g_encoder = nullptr;
using EncodedKey = std::pair<const Catalogue*, NarrowEncoder>;
std::map<EncodedKey, std::vector<std::string>>& EncodedSets() {
    static std::map<EncodedKey, std::vector<std::string>> sets;
    return sets;
}

void UpdateEncoded(const Catalogue* catalogue) {
    std::lock_guard lock(g_encoderMutex);
    if (!catalogue || !g_encoder) {
        g_encoded.store(nullptr, std::memory_order_release);
        return;
    }
    auto [it, added] = EncodedSets().try_emplace(EncodedKey{catalogue, g_encoder});
    if (added)
        for (const char* form : catalogue->forms) it->second.push_back(g_encoder(form));
    g_encoded.store(&it->second, std::memory_order_release);
}

// The form at index in the narrow encoding (when there is one) or UTF-8.
const char* Form(const Catalogue& catalogue, std::size_t index, bool utf8) {
    if (!utf8)
        if (const auto* encoded = g_encoded.load(std::memory_order_acquire); encoded && index < encoded->size())
            return (*encoded)[index].c_str();
    return catalogue.forms[index];
}

const Entry* Find(const Catalogue& catalogue, const char* key) {
    const auto entries = catalogue.entries;
    const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const Entry& e, const char* k) { return std::strcmp(e.key, k) < 0; });
    if (it == entries.end() || std::strcmp(it->key, key) != 0) return nullptr;
    return &*it;
}

const char* Lookup(const char* key, const char* fallback, bool utf8 = false) {
    const Catalogue* catalogue = g_current.load(std::memory_order_acquire);
    if (!catalogue || !key) return fallback;
    const Entry* entry = Find(*catalogue, key);
    return entry ? Form(*catalogue, entry->first, utf8) : fallback;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

const Catalogue* FindCatalogue(std::string_view code) {
    for (const Catalogue& c : detail::Catalogues())
        if (c.code == code) return &c;
    return nullptr;
}

// "pl_PL.UTF-8" -> "pl_PL", "zh-Hans-CN" -> "zh_CN", "zh-Hant" -> "zh_TW",
// "en@pseudo" stays: language, territory and modifier, no codeset.
std::string Normalise(std::string_view tag) {
    std::string_view modifier;
    if (const auto at = tag.find('@'); at != std::string_view::npos) {
        modifier = tag.substr(at);
        tag = tag.substr(0, at);
    }
    if (const auto dot = tag.find('.'); dot != std::string_view::npos) tag = tag.substr(0, dot);
    std::string language;
    std::string territory;
    std::string script;
    std::size_t part = 0;
    while (!tag.empty()) {
        const auto sep = tag.find_first_of("_-");
        const std::string_view piece = tag.substr(0, sep);
        tag = sep == std::string_view::npos ? std::string_view() : tag.substr(sep + 1);
        std::string text(piece);
        if (part == 0) {
            std::transform(text.begin(), text.end(), text.begin(),
                           [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
            language = text;
        } else if (text.size() == 4) {
            std::transform(text.begin(), text.end(), text.begin(),
                           [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
            script = text;
        } else if (territory.empty()) {
            std::transform(text.begin(), text.end(), text.begin(),
                           [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
            territory = text;
        }
        ++part;
    }
    if (language == "zh" && territory.empty()) {
        if (script == "hans") territory = "CN";
        if (script == "hant") territory = "TW";
    }
    std::string code = language;
    if (!territory.empty()) code += "_" + territory;
    code += modifier;
    return code;
}

bool IsEnglish(std::string_view code) {
    return code == "C" || code == "c" || code == "POSIX" || code == "posix" || code == "en" || code.starts_with("en_");
}
}  // namespace

const char* Tr(const char* msgid) {
    return Lookup(msgid, msgid);
}

const char* TrUtf8(const char* msgid) {
    return Lookup(msgid, msgid, true);
}

const char* TrC(const char* context, const char* msgid) {
    if (!context || !msgid) return msgid;
    std::string key = context;
    key += '\x04';
    key += msgid;
    return Lookup(key.c_str(), msgid);
}

const char* TrN(const char* singular, const char* plural, std::uint64_t n) {
    const char* english = n == 1 ? singular : plural;
    const Catalogue* catalogue = g_current.load(std::memory_order_acquire);
    if (!catalogue || !singular) return english;
    const Entry* entry = Find(*catalogue, singular);
    if (!entry) return english;
    // The rules use n modulo 10 and 100, so any count past the range of
    // unsigned long keeps its form when reduced by a multiple of 100.
    const unsigned long reduced = static_cast<unsigned long>(n % 1000000000ULL);
    const unsigned long form = entry->count > 1 ? catalogue->plural(reduced) : 0;
    return form < entry->count ? Form(*catalogue, entry->first + form, false) : english;
}

unsigned long PluralIndex(std::uint64_t n) {
    const Catalogue* catalogue = g_current.load(std::memory_order_acquire);
    if (!catalogue) return n == 1 ? 0 : 1;
    return catalogue->plural(static_cast<unsigned long>(n % 1000000000ULL));
}

std::string Format(std::string_view pattern, std::initializer_list<Arg> args) {
    std::string out;
    out.reserve(pattern.size() + 16);
    std::size_t next = 0;  // the next argument of a directive without a position
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // %[N$][l|ll](s|d|u)
        std::size_t j = i + 1;
        std::size_t position = 0;
        std::size_t digits = j;
        while (digits < pattern.size() && pattern[digits] >= '0' && pattern[digits] <= '9') ++digits;
        bool positional = false;
        if (digits > j && digits < pattern.size() && pattern[digits] == '$') {
            for (std::size_t k = j; k < digits; ++k)
                position = position * 10 + static_cast<std::size_t>(pattern[k] - '0');
            positional = position > 0;
            j = digits + 1;
        }
        while (j < pattern.size() && pattern[j] == 'l') ++j;
        const bool directive = (positional || digits == i + 1) && j < pattern.size() &&
                               (pattern[j] == 's' || pattern[j] == 'd' || pattern[j] == 'u');
        const std::size_t index = positional ? position - 1 : next;
        if (!directive || index >= args.size()) {
            out += '%';
            continue;
        }
        out += (args.begin() + index)->Text();
        if (!positional) ++next;
        i = j;
    }
    return out;
}

bool SetLanguage(std::string_view tag) {
    tag = Trim(tag);
    const std::string code = Normalise(tag);
    const Catalogue* found = nullptr;
    if (!code.empty() && !IsEnglish(code)) {
        found = FindCatalogue(code);
        // zh_TW.UTF-8 -> zh_TW -> zh; a modifier stays with its language (sr@latin).
        if (!found) {
            const auto sep = code.find_first_of("_@");
            if (sep != std::string::npos) found = FindCatalogue(std::string_view(code).substr(0, sep));
        }
    }
    g_current.store(found, std::memory_order_release);
    UpdateEncoded(found);
    return found != nullptr;
}

void SetNarrowEncoder(NarrowEncoder encoder) {
    {
        std::lock_guard lock(g_encoderMutex);
        g_encoder = encoder;
    }
    UpdateEncoded(g_current.load(std::memory_order_acquire));
}

std::string_view CurrentLanguage() {
    const Catalogue* catalogue = g_current.load(std::memory_order_acquire);
    return catalogue ? catalogue->code : std::string_view();
}

std::span<const std::string_view> AvailableLanguages() {
    static const auto codes = [] {
        std::vector<std::string_view> list;
        for (const Catalogue& c : detail::Catalogues()) list.push_back(c.code);
        return list;
    }();
    return codes;
}

std::string PreferredLanguages(GetEnv getEnv) {
    auto get = [&](const char* name) -> std::string_view {
        const char* value = getEnv ? getEnv(name) : nullptr;
        return value ? std::string_view(value) : std::string_view();
    };
    std::string_view locale = get("LC_ALL");
    if (locale.empty()) locale = get("LC_MESSAGES");
    if (locale.empty()) locale = get("LANG");
    // gettext ignores LANGUAGE when the locale is C: a program run with LC_ALL=C
    // speaks English whatever LANGUAGE says. C.UTF-8, the usual locale of a
    // container, is not C to it: LANGUAGE=de still gives German there.
    const bool localeIsC = locale.empty() || locale == "C" || locale == "POSIX";
    const std::string_view language = get("LANGUAGE");
    if (!language.empty() && !localeIsC) return std::string(language);
    return std::string(locale);
}

std::string_view ChooseLanguage(std::string_view preferred) {
    while (true) {
        const auto colon = preferred.find(':');
        const std::string_view tag = Trim(preferred.substr(0, colon));
        // English, named before any catalogue, is a choice too.
        if (!tag.empty() && IsEnglish(Normalise(tag))) break;
        if (!tag.empty() && SetLanguage(tag)) return CurrentLanguage();
        if (colon == std::string_view::npos) break;
        preferred = preferred.substr(colon + 1);
    }
    SetLanguage("C");
    return {};
}

std::string_view ChooseUserLanguage(std::string_view systemUiLanguage) {
    // Read once at start-up, before any thread of ours.
    const GetEnv getEnv = [](const char* name) -> const char* {
        return std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    };
    // Windows sets none of these unless the user does (or Wine passes the
    // Unix ones on); the UI language is the answer then.
    const std::string preferred = PreferredLanguages(getEnv);
    return ChooseLanguage(preferred.empty() ? systemUiLanguage : std::string_view(preferred));
}

}  // namespace kq308::i18n
