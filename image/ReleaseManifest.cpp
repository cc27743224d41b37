// The release manifest: reading it strictly, writing it in one layout.
#include "image/ReleaseManifest.h"

#include <algorithm>
#include <cstddef>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

namespace kq308 {
namespace {

using Json = nlohmann::ordered_json;

// Builds the document without exceptions (the web build has none to catch),
// keeping the parser's message, and refuses a member given twice, which a
// plain parse would resolve silently to the last one.
// NOLINTNEXTLINE(bugprone-exception-escape): a document's destructor may only fail for want of memory.
class StrictSax final : public nlohmann::json_sax<Json> {
public:
    bool null() override { return Put(nullptr); }
    bool boolean(bool value) override { return Put(value); }
    bool number_integer(number_integer_t value) override { return Put(value); }
    bool number_unsigned(number_unsigned_t value) override { return Put(value); }
    bool number_float(number_float_t value, const string_t& /*unused*/) override { return Put(value); }
    // The parser hands over its own string buffer, so the text can be moved out rather than
    // copied.
    bool string(string_t& value) override { return Put(std::move(value)); }
    bool binary(binary_t& /*unused*/) override { return Fail("binary data is not JSON"); }
    bool start_object(std::size_t /*unused*/) override { return Open(Json::object()); }
    // A key arrives before its value, so the name is kept in m_key until Place uses it. The set on
    // top of m_keys belongs to the innermost object, so the same name in two different objects is
    // no duplicate.
    bool key(string_t& name) override {
        if (!m_keys.back().insert(name).second) return Fail("the member \"" + name + "\" is given twice");
        m_key = std::move(name);
        return true;
    }
    bool end_object() override {
        m_keys.pop_back();
        m_open.pop_back();
        return true;
    }
    bool start_array(std::size_t /*unused*/) override { return Open(Json::array()); }
    bool end_array() override {
        m_keys.pop_back();
        m_open.pop_back();
        return true;
    }
    // Returning false ends the parse, and sax_parse then returns false as well.
    bool parse_error(std::size_t /*unused*/, const std::string& /*unused*/,
                     const nlohmann::detail::exception& error) override {
        // Without the library's "[json.exception.parse_error.101] " tag.
        std::string text = error.what();
        // Cuts only when the text starts with the tag, so a "] " later in some other message is
        // left alone.
        if (const std::size_t tag = text.find("] "); text.rfind("[json.exception.", 0) == 0 && tag != std::string::npos)
            text.erase(0, tag + 2);
        return Fail("not valid JSON: " + text);
    }

    Json& Root() { return m_root; }
    const std::string& Error() const { return m_error; }

private:
    // A manifest is four levels deep; far deeper input is refused before it costs anything.
    static constexpr std::size_t kMaxDepth = 16;

    // Puts a value where the document has it: as the root, at the end of the open array, or under
    // m_key in the open object. The returned pointer goes on m_open if the value is a container.
    // It stays valid because only the innermost container grows, and growth can move only that
    // container's children, which are all closed by then.
    Json* Place(Json value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json& parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        Json& member = parent[m_key];
        member = std::move(value);
        return &member;
    }
    bool Put(Json value) {
        Place(std::move(value));
        return true;
    }
    // Sixteen open containers are allowed and the seventeenth is refused. Arrays get a name set
    // too, which stays empty, so that m_open and m_keys have equal depth and both end handlers can
    // pop one from each.
    bool Open(Json container) {
        if (m_open.size() >= kMaxDepth) return Fail("nested more than " + std::to_string(kMaxDepth) + " levels deep");
        m_open.push_back(Place(std::move(container)));
        m_keys.emplace_back();
        return true;
    }
    // Keeps the first reason. The false result travels back through the handler to the parser,
    // which stops there.
    bool Fail(std::string text) {
        if (m_error.empty()) m_error = std::move(text);
        return false;
    }

    Json m_root;
    std::vector<Json*> m_open;  // the containers being filled, innermost last
    // The member names seen so far in each open container, in step with m_open.
    std::vector<std::set<std::string>> m_keys;
    std::string m_key;
    std::string m_error;
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsAlnum(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsLowerHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f');
}
bool IsUpperHex(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F');
}
// True for an empty text as well, so callers check the length or emptiness themselves.
bool AllOf(std::string_view text, bool (*test)(char)) {
    return std::all_of(text.begin(), text.end(), test);
}

// Each Read... checks one member and tells what is wrong with it, by its place in the document.
class Reader {
public:
    // Returns false so that a check can report and leave in one statement. `where` is a path such
    // as "releases[1].image.size".
    bool Fail(const std::string& where, const std::string& why) {
        m_error = where + ": " + why;
        return false;
    }
    const std::string& Error() const { return m_error; }

    // Every required member present, none other.
    bool Members(const Json& object, const std::string& where, std::initializer_list<const char*> names) {
        // The readers below index members with [] on a const object, which is valid only for a
        // member that exists. They must therefore call this first and stop if it fails.
        if (!object.is_object()) return Fail(where, "expected an object");
        for (const char* name : names)
            if (!object.contains(name)) return Fail(where, "the member \"" + std::string(name) + "\" is missing");
        for (const auto& member : object.items()) {
            const bool known =
                std::any_of(names.begin(), names.end(), [&](const char* n) { return member.key() == n; });
            if (!known) return Fail(where, "unknown member \"" + member.key() + "\"");
        }
        return true;
    }

    bool Text(const Json& value, const std::string& where, std::string& out) {
        if (!value.is_string()) return Fail(where, "expected a string");
        out = value.get<std::string>();
        return true;
    }

    // `check` is one of the CheckRelease... functions, which return an empty text for a good value
    // and the reason for a bad one.
    bool Checked(const Json& value, const std::string& where, std::string& out,
                 std::string (*check)(std::string_view)) {
        if (!Text(value, where, out)) return false;
        const std::string why = check(out);
        return why.empty() || Fail(where, why);
    }

    bool ReadImage(const Json& object, const std::string& where, ReleaseImage& image) {
        if (!Members(object, where, {"path", "format", "size", "checksum", "sha256"})) return false;
        if (!Checked(object["path"], where + ".path", image.path, CheckReleasePath)) return false;
        if (!Text(object["format"], where + ".format", image.format)) return false;
        if (image.format != "bin" && image.format != "hex")
            return Fail(where + ".format", "expected \"bin\" or \"hex\"");
        const Json& size = object["size"];
        // The parser stores a whole number without a minus sign as unsigned, so -1, 1.0 and "1"
        // all fail the first test. That test must come first, because get on a value that is not a
        // number would raise an error.
        if (!size.is_number_unsigned() || size.get<std::uint64_t>() < 1 ||
            size.get<std::uint64_t>() > kMaxReleaseFileSize)
            return Fail(where + ".size",
                        "expected a whole number of bytes from 1 to " + std::to_string(kMaxReleaseFileSize));
        image.size = size.get<std::uint64_t>();
        if (!Text(object["checksum"], where + ".checksum", image.checksum)) return false;
        // One fixed letter case lets VerifyReleaseFile compare the checksum, and likewise the
        // SHA-256 below, as plain text.
        if (image.checksum.size() != 4 || !AllOf(image.checksum, IsUpperHex))
            return Fail(where + ".checksum", "expected four upper-case hex digits, not \"" + image.checksum + "\"");
        if (!Text(object["sha256"], where + ".sha256", image.sha256)) return false;
        if (image.sha256.size() != 64 || !AllOf(image.sha256, IsLowerHex))
            return Fail(where + ".sha256", "expected 64 lower-case hex digits");
        return true;
    }

    // Appends to `devices`, which the caller passes in empty; ids are searched there for
    // duplicates.
    bool ReadDevices(const Json& array, const std::string& where, std::vector<std::string>& devices) {
        if (!array.is_array() || array.empty()) return Fail(where, "expected a list of at least one \"vvvv:pppp\"");
        for (std::size_t i = 0; i < array.size(); ++i) {
            const std::string at = where + "[" + std::to_string(i) + "]";
            std::string id;
            if (!Text(array[i], at, id)) return false;
            // The length is tested first, so id[4] and both substr calls stay in range.
            // "1a2b:00ff" passes; "1A2B:00ff" does not.
            const bool form = id.size() == 9 && id[4] == ':' && AllOf(std::string_view(id).substr(0, 4), IsLowerHex) &&
                              AllOf(std::string_view(id).substr(5), IsLowerHex);
            if (!form) return Fail(at, "expected a USB id as \"vvvv:pppp\" in lower-case hex, not \"" + id + "\"");
            // Since only lower case gets this far, equal ids always have equal text and a plain
            // comparison finds each repeat.
            if (std::find(devices.begin(), devices.end(), id) != devices.end())
                return Fail(at, id + " is listed twice");
            devices.push_back(id);
        }
        return true;
    }

    // Checks the members in a fixed order and stops at the first that fails, so one error is
    // reported at a time. `release` may be partly filled on failure; ParseReleaseManifest then
    // discards it.
    bool ReadRelease(const Json& object, const std::string& where, Release& release) {
        if (!Members(object, where, {"version", "date", "notes", "image", "devices"})) return false;
        if (!Checked(object["version"], where + ".version", release.version, CheckReleaseVersion)) return false;
        if (!Checked(object["date"], where + ".date", release.date, CheckReleaseDate)) return false;
        if (!Text(object["notes"], where + ".notes", release.notes)) return false;
        if (release.notes.size() > kMaxNotes)
            return Fail(where + ".notes", "longer than " + std::to_string(kMaxNotes) + " characters");
        return ReadImage(object["image"], where + ".image", release.image) &&
               ReadDevices(object["devices"], where + ".devices", release.devices);
    }

private:
    static constexpr std::size_t kMaxNotes = 65536;
    std::string m_error;
};

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

}  // namespace

std::string CheckReleaseVersion(std::string_view version) {
    // Numbers joined by dots, up to four, then an optional "-label" of dot-joined letters and digits.
    std::string why =
        "expected numbers joined by dots and an optional -label (1.2.3, 1.3.0-rc1), not " + Quoted(version);
    if (version.empty() || version.size() > 64) return why;
    const std::size_t dash = version.find('-');
    // Without a dash, find gives npos and substr takes the whole text. In "1.3.0-rc1" the numbers
    // are "1.3.0" and the label is "rc1".
    const std::string_view numbers = version.substr(0, dash);
    int parts = 0;
    // The counter goes up only when a dot leads to another part, so it ends as the number of dots:
    // 2 for "1.2.3". A leading, doubled or trailing dot gives an empty part and is refused.
    for (std::size_t start = 0;; ++parts) {
        const std::size_t dot = numbers.find('.', start);
        const std::string_view part = numbers.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (part.empty() || !AllOf(part, IsDigit)) return why;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // Three dots make four numbers, the most allowed; "1.2.3.4.5" ends with 4 and is refused.
    if (parts > 3) return why;
    if (dash == std::string_view::npos) return {};
    // The label starts after the first dash. A second dash is refused because IsAlnum does not
    // accept it, and "1.2-" is refused for its empty label.
    const std::string_view label = version.substr(dash + 1);
    for (std::size_t start = 0;;) {
        const std::size_t dot = label.find('.', start);
        const std::string_view part = label.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (part.empty() || !AllOf(part, IsAlnum)) return why;
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

std::string CheckReleaseDate(std::string_view date) {
    std::string why = "expected a day as YYYY-MM-DD, not " + Quoted(date);
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return why;
    const std::string_view y = date.substr(0, 4), m = date.substr(5, 2), d = date.substr(8, 2);
    // Must precede stoi, which would throw on text without digits and would accept a sign or
    // leading blanks.
    if (!AllOf(y, IsDigit) || !AllOf(m, IsDigit) || !AllOf(d, IsDigit)) return why;
    const int year = std::stoi(std::string(y)), month = std::stoi(std::string(m)), day = std::stoi(std::string(d));
    // 2024 and 2000 are leap years, 1900 is not: it divides by 100 but not by 400.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Must precede the table lookup, which uses month - 1 as its index.
    if (month < 1 || month > 12) return why;
    const int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    // Has its own message because the form is right but the calendar lacks the day, as with
    // 2023-02-29.
    if (day < 1 || day > last) return "there is no day " + Quoted(date);
    return {};
}

std::string CheckReleasePath(std::string_view path) {
    std::string why =
        "expected a file in the manifest's folder or below, '/' between folders, of letters, "
        "digits and ._+- only, without '.' or '..' parts, not " +
        Quoted(path);
    if (path.empty() || path.size() > 255) return why;
    // Goes through the parts between slashes. A leading, doubled or trailing slash yields an empty
    // part, so an absolute path such as "/a.bin" fails at its first part.
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part.empty() || part == "." || part == "..") return why;
        // Backslash, colon, percent sign and blank are all outside this set, so no Windows
        // separator, drive letter or URL escape gets through.
        const bool safe = std::all_of(part.begin(), part.end(), [](char c) {
            return IsAlnum(c) || c == '.' || c == '_' || c == '+' || c == '-';
        });
        if (!safe) return why;
        if (slash == std::string_view::npos) return {};
        start = slash + 1;
    }
}

// Works in two stages: StrictSax builds the document and catches syntax errors and repeated
// members, then Reader checks the meaning member by member. Everything goes into `parsed`, and
// `manifest` is assigned only at the end.
bool ParseReleaseManifest(std::string_view text, ReleaseManifest& manifest, std::string& error) {
    StrictSax sax;
    // The last two arguments make the parser refuse text after the document and refuse comments.
    if (!Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true, false)) {
        error = sax.Error();
        return false;
    }
    const Json& root = sax.Root();
    Reader reader;
    ReleaseManifest parsed;
    bool ok =
        reader.Members(root, "the manifest", {"name", "releases"}) && reader.Text(root["name"], "name", parsed.name);
    // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character would be
    // negative there and count as below 0x20.
    if (ok && (parsed.name.empty() || parsed.name.size() > 100 ||
               std::any_of(parsed.name.begin(), parsed.name.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })))
        ok = reader.Fail("name", "expected 1 to 100 characters without control characters");
    if (ok && (!root["releases"].is_array() || root["releases"].empty()))
        ok = reader.Fail("releases", "expected a list of at least one release");
    // `ok` is tested before root["releases"] is used, so the loop never indexes a root that failed
    // the member check.
    for (std::size_t i = 0; ok && i < root["releases"].size(); ++i) {
        const std::string where = "releases[" + std::to_string(i) + "]";
        Release release;
        ok = reader.ReadRelease(root["releases"][i], where, release);
        // FindRelease takes an empty version to mean the newest, but ReadRelease has already
        // refused an empty one, so this is a true search for a duplicate.
        if (ok && FindRelease(parsed, release.version))
            ok = reader.Fail(where + ".version", "version " + release.version + " is listed twice");
        if (ok) parsed.releases.push_back(std::move(release));
    }
    if (!ok) {
        error = reader.Error();
        return false;
    }
    manifest = std::move(parsed);
    return true;
}

// The ordered JSON type keeps members in the order they are inserted, so the order written here is
// the order in the output.
std::string ReleaseManifestJson(const ReleaseManifest& manifest) {
    Json releases = Json::array();
    for (const Release& r : manifest.releases) {
        releases.push_back({{"version", r.version},
                            {"date", r.date},
                            {"notes", r.notes},
                            {"image",
                             {{"path", r.image.path},
                              {"format", r.image.format},
                              {"size", r.image.size},
                              {"checksum", r.image.checksum},
                              {"sha256", r.image.sha256}}},
                            {"devices", r.devices}});
    }
    const Json document{{"name", manifest.name}, {"releases", std::move(releases)}};
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The result points into the manifest and is valid only while its list of releases is left
// unchanged. The front entry counts as the newest, by the list's order and not by comparing
// versions or dates.
const Release* FindRelease(const ReleaseManifest& manifest, std::string_view version) {
    if (version.empty()) return manifest.releases.empty() ? nullptr : &manifest.releases.front();
    for (const Release& release : manifest.releases)
        if (release.version == version) return &release;
    return nullptr;
}

std::string ReleaseFilePath(std::string_view manifestPath, std::string_view imagePath) {
#ifdef _WIN32
    const std::size_t slash = manifestPath.find_last_of("/\\");
#else
    const std::size_t slash = manifestPath.rfind('/');
#endif
    // With no folder in the manifest's path, the image path is used as it is. Otherwise the slash
    // is kept: "rel/m.json" and "fw/a.bin" give "rel/fw/a.bin", and a manifest in "/" works too.
    if (slash == std::string_view::npos) return std::string(imagePath);
    return std::string(manifestPath.substr(0, slash + 1)) + std::string(imagePath);
}

}  // namespace kq308
