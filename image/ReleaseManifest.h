#pragma once
// A vendor's release manifest (docs/kq308-release.schema.json): the releases
// of a product, newest first, each naming its image file beside the manifest
// and the size, checksum and SHA-256 that file must have. Every front end
// reads it through here, so that each refuses the same manifests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kq308 {

struct ReleaseImage {
    std::string path;    // relative to the manifest's folder (see CheckReleasePath)
    std::string format;  // "bin" or "hex"
    std::uint64_t size = 0;
    std::string checksum;  // "%.4X"
    std::string sha256;    // lower-case hex
};

struct Release {
    std::string version;
    std::string date;  // YYYY-MM-DD
    std::string notes;
    ReleaseImage image;
    std::vector<std::string> devices;  // "vvvv:pppp"
};

struct ReleaseManifest {
    std::string name;
    std::vector<Release> releases;  // newest first
};

// The largest image file a release may name: what the Intel HEX reader takes.
inline constexpr std::uint64_t kMaxReleaseFileSize = std::uint64_t{64} << 20;

// Parses and checks everything the schema states and what it cannot (a real
// day, unique versions, a member given twice). A member the format does not
// define is refused, so a misspelt one cannot pass unseen. On failure
// `manifest` is unchanged and error names the member ("releases[1].image.sha256: ...").
bool ParseReleaseManifest(std::string_view text, ReleaseManifest& manifest, std::string& error);

// The manifest as JSON: members in the documented order, two-space indents, a final newline.
std::string ReleaseManifestJson(const ReleaseManifest& manifest);

// The release of that version; the newest for an empty version. Null when not listed.
const Release* FindRelease(const ReleaseManifest& manifest, std::string_view version);

// Each empty when the value is well-formed, else why not.
std::string CheckReleaseVersion(std::string_view version);
std::string CheckReleaseDate(std::string_view date);
// A path that stays in the manifest's folder: relative, '/' between folders, no
// '.' or '..' part, only letters, digits and ._+- (nothing a URL or a file
// system would read otherwise), so a manifest cannot name a file elsewhere.
std::string CheckReleasePath(std::string_view path);

// The image file of `release` beside the manifest at manifestPath. The path
// must have passed CheckReleasePath (ParseReleaseManifest checks it).
std::string ReleaseFilePath(std::string_view manifestPath, std::string_view imagePath);

}  // namespace kq308
