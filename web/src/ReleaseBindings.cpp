// What the page and the install element call for a vendor's release: the
// manifest is read and every image held against it here, by the desktop's own
// code, so a page can enable Download only for the bytes the manifest names.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "image/ReleaseFile.h"
#include "image/ReleaseManifest.h"
#include "image/Sha256.h"
#include "res/i18n/Tr.h"
#include "web/src/LoadedRelease.h"
#include "web/src/PageWords.h"

extern "C" const char* kq308_load(const char* name, const std::uint8_t* data, int size, double fileSize, int hex);

namespace {

using Json = nlohmann::ordered_json;

kq308::ReleaseManifest g_manifest;
std::string g_answer;

const char* Answer(const Json& json) {
    g_answer = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    return g_answer.c_str();
}

}  // namespace

extern "C" {

// The manifest's text: {"ok":true,"name":...,"releases":[...]} as the format
// has them, or {"ok":false,"error":...}. Kept for kq308_load_release.
EMSCRIPTEN_KEEPALIVE const char* kq308_manifest(const char* text) {
    kq308::ReleaseManifest manifest;
    std::string error;
    if (!kq308::ParseReleaseManifest(text, manifest, error)) {
        g_manifest = {};
        return Answer({{"ok", false}, {"error", error}});
    }
    g_manifest = manifest;
    Json json = Json::parse(kq308::ReleaseManifestJson(manifest), nullptr, false);
    json["ok"] = true;
    return Answer(json);
}

// The fetched image file of a release of the last manifest: held against its
// size, SHA-256 and checksum and, only when all match, loaded for Download.
// {"ok":false,"error":...,"mismatch":true} names what differs; nothing is loaded.
EMSCRIPTEN_KEEPALIVE const char* kq308_load_release(const char* version, const std::uint8_t* data, int size) {
    const kq308::Release* release = kq308::FindRelease(g_manifest, version);
    if (!release)
        return Answer({{"ok", false},
                       {"error", std::string("the manifest lists no release ") + version},
                       {"words", kq308::web::InEveryLanguage([&] {
                            return kq308::i18n::Format(kq308::i18n::Tr("The manifest lists no release %1$s."),
                                                       {version});
                        })}});
    const std::span<const std::uint8_t> file(data, size > 0 ? static_cast<std::size_t>(size) : 0);
    std::array<std::uint8_t, kq308::kImageSize> image{};
    const std::string differs = kq308::VerifyReleaseFile(release->image, file, image);
    if (!differs.empty()) {
        // Nor may an earlier image stay ready: a HEX file without records never loads.
        static const std::uint8_t kNothing[1] = {};
        kq308_load(release->image.path.c_str(), kNothing, 0, 0, 1);
        // Each difference ("; " between them) in the user's words.
        const auto words = kq308::web::InEveryLanguage([&] {
            std::string said;
            for (std::size_t at = 0; at <= differs.size();) {
                const std::size_t end = std::min(differs.find("; ", at), differs.size());
                said += (said.empty() ? "" : "; ") + kq308::web::SayEngine(differs.substr(at, end - at));
                at = end + 2;
            }
            return kq308::i18n::Format(
                kq308::i18n::Tr("%1$s is not the image of release %2$s: %3$s. Nothing was written."),
                {release->image.path, release->version, said});
        });
        return Answer({{"ok", false},
                       {"mismatch", true},
                       {"error", release->image.path + " is not the image of release " + release->version + ": " +
                                     differs + ". Nothing was written."},
                       {"words", words}});
    }
    // The checked image itself, as a raw image: what Download sends is what was checked.
    Json loaded = Json::parse(kq308_load(release->image.path.c_str(), image.data(), static_cast<int>(image.size()),
                                         static_cast<double>(image.size()), 0),
                              nullptr, false);
    if (loaded.value("ok", false)) kq308::web::SetLoadedRelease({release->version, release->devices});
    loaded["version"] = release->version;
    loaded["format"] = release->image.format;
    loaded["fileSha256"] = release->image.sha256;
    loaded["fileSize"] = release->image.size;
    return Answer(loaded);
}

}  // extern "C"
