// The image of a release, from beside its manifest.
#include <string>
#include <vector>

#include "cli/ImageSource.h"
#include "cli/Output.h"
#include "image/ReleaseFile.h"
#include "image/ReleaseManifest.h"
#include "image/Sha256.h"

namespace kq308::cli {
namespace {

// Shared exit for the load's failures: keeps the message for the caller, prints it and gives the
// exit code to return. `message` may be `error` itself, as when a read failed; assigning a string
// to itself leaves it whole, so the print still has the text.
int Refuse(const std::string& message, std::string& error) {
    error = message;
    PrintError(message);
    return kExitBadInput;
}

// Joins the versions in manifest order for the refusal below: 1.0 and 1.1 give "1.0, 1.1", an
// empty manifest an empty string.
std::string Versions(const ReleaseManifest& manifest) {
    std::string list;
    for (const Release& release : manifest.releases) list += (list.empty() ? "" : ", ") + release.version;
    return list;
}

}  // namespace

int LoadReleaseImage(ImageBytes image, const ImageSource& source, flash::ImageInfo& info, std::string& error) {
    std::vector<std::uint8_t> text;
    if (!ReadReleaseFile(source.manifest.c_str(), text, error)) return Refuse(error, error);
    ReleaseManifest manifest;
    if (!ParseReleaseManifest(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), manifest,
                              error))
        return Refuse(source.manifest + ": " + error, error);
    const Release* release = FindRelease(manifest, source.release);
    if (!release)
        return Refuse(
            source.manifest + ": lists no release " + source.release + " (it lists " + Versions(manifest) + ")", error);
    const std::string path = ReleaseFilePath(source.manifest, release->image.path);
    const std::string which = "release " + release->version + " of " + source.manifest;
    std::vector<std::uint8_t> file;
    if (!ReadReleaseFile(path.c_str(), file, error)) return Refuse(error + " (the image of " + which + ")", error);
    // An empty answer means the file matches the manifest's entry. This must come before `info` is
    // filled, since the checksum and hash there are taken from `image`.
    if (std::string differs = VerifyReleaseFile(release->image, file, image); !differs.empty())
        return Refuse(path + ": not the image of " + which + ": " + differs + "; no device was touched", error);
    // Only a warning: the load still succeeds. A file of exactly kImageSize bytes passes silently,
    // one byte more is told.
    if (release->image.format == "bin" && file.size() > kImageSize) {
        PrintError("warning: " + path + ": longer than " + std::to_string(kImageSize) + " bytes; only the first " +
                   std::to_string(kImageSize) + " bytes were taken, the rest was ignored");
    }
    // Reached only on success, so a refusal leaves `info` as it was. Both sums cover `image`, not
    // the whole file.
    info = flash::ImageInfo{path, ImageChecksum(image), Sha256Hex(image), release->version, release->devices};
    return kExitOk;
}

}  // namespace kq308::cli
