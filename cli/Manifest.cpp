// kq308 manifest: the vendor's release step. Measures the image itself, so a
// manifest never names a size, checksum or SHA-256 that someone typed.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "device/SupportedDevices.h"
#include "flash/Record.h"
#include "image/ImageFile.h"
#include "image/ReleaseFile.h"
#include "image/ReleaseManifest.h"
#include "platform/UtcTime.h"
#include "platform/FileIo.h"

namespace kq308::cli {
namespace {

// Counted in bytes by ReadNotes after CRs and trailing blanks are dropped, so a CRLF file somewhat
// larger on disk can still fit. Exactly 65536 bytes pass.
constexpr std::size_t kMaxNotes = 65536;

// Cuts at the last separator: "out/fw.hex" gives "fw.hex". A path without a separator comes back
// whole, and one that ends in a separator gives an empty name.
std::string FileName(const std::string& path) {
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.rfind('/');
#endif
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Plain text with LF line ends and no trailing blank lines; UTF-8, so that
// the manifest holds what the vendor wrote and not replacement characters.
bool ReadNotes(const std::string& path, std::string& notes, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!ReadReleaseFile(path.c_str(), bytes, error)) return false;
    std::string text;
    // A CR goes just when an LF follows it, so "a\r\nb" becomes "a\nb" while a lone CR stays in
    // the text.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += static_cast<char>(bytes[i]);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
    // dump() throws on a string that is not valid UTF-8. Its output is thrown away; the call
    // serves as the check, made here so that the error can name the notes file.
    try {
        (void)nlohmann::json(text).dump();
    } catch (const nlohmann::json::exception&) {
        error = path + ": the notes are not UTF-8 text";
        return false;
    }
    if (text.size() > kMaxNotes) {
        error = path + ": the notes are longer than " + std::to_string(kMaxNotes) + " bytes";
        return false;
    }
    // notes is assigned after the last check, so a failed call leaves the caller's string as it
    // was.
    notes = std::move(text);
    return true;
}

std::vector<std::string> PrimaryDevices() {
    std::vector<std::string> ids;
    for (const SupportedDevice& device : SupportedDevices()) {
        if (!device.primary) continue;
        char id[16];
        // Four lower-case hex digits each, zero-padded: 0x1D79 and 0x0120 give "1d79:0120", nine
        // characters and the terminator in a buffer of 16.
        std::snprintf(id, sizeof id, "%04x:%04x", static_cast<unsigned>(device.vendorId),
                      static_cast<unsigned>(device.productId));
        ids.emplace_back(id);
    }
    return ids;
}

int Fail(int code, const std::string& message) {
    PrintError(message);
    return code;
}

}  // namespace

// Every check and the measuring of the image come before the one PrintOut, so a run that fails on
// its input leaves standard output without half a manifest.
int RunManifest(const ManifestOptions& options) {
    const std::string& imagePath = options.source.file;
    // "> manifest.json" on the manifest being added to has emptied it before kq308 runs.
    for (const std::string* input : {&options.addTo, &imagePath}) {
        if (!input->empty() && IsSameFile("/dev/stdout", input->c_str()))
            return Fail(kExitUsage, "standard output is " + *input +
                                        ", which this command reads; write to another file, then rename it");
    }

    Release release;
    release.version = options.version;
    // Without a date option, the first ten characters of UtcNow are taken, the length of a
    // YYYY-MM-DD date.
    release.date = options.date.empty() ? kq308::UtcNow().substr(0, 10) : options.date;
    release.devices = PrimaryDevices();
    std::string error;
    if (!options.notesFile.empty() && !ReadNotes(options.notesFile, release.notes, error))
        return Fail(kExitBadInput, error);

    // The manifest records the bare name, while the error messages keep the full path the user
    // gave.
    const std::string name = FileName(imagePath);
    if (std::string why = CheckReleasePath(name); !why.empty())
        return Fail(kExitBadInput, imagePath + ": a manifest cannot name this file: " + why);

    // Starts without releases, so when addTo is empty the result lists just the new one.
    ReleaseManifest manifest{"KQ308", {}};
    if (!options.addTo.empty()) {
        std::vector<std::uint8_t> text;
        if (!ReadReleaseFile(options.addTo.c_str(), text, error)) return Fail(kExitBadInput, error);
        if (!ParseReleaseManifest(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), manifest,
                                  error))
            return Fail(kExitBadInput, options.addTo + ": " + error);
        if (FindRelease(manifest, release.version))
            return Fail(kExitBadInput, options.addTo + ": already lists version " + release.version +
                                           "; a published release is never replaced, give the new one its own");
        // The manifest names its images relative to itself.
        if (!IsSameFile(ReleaseFilePath(options.addTo, name).c_str(), imagePath.c_str()))
            return Fail(kExitUsage, imagePath + ": the image must sit beside " + options.addTo +
                                        ", which names it as \"" + name + "\"");
    }

    std::vector<std::uint8_t> file;
    // Read once: the image is decoded from these bytes and the release described from the same
    // ones, so both agree even if the file changes meanwhile.
    if (!ReadReleaseFile(imagePath.c_str(), file, error)) return Fail(kExitBadInput, error);
    if (file.empty()) return Fail(kExitBadInput, imagePath + ": the file is empty, which is no release");
    // A format given as an option wins over the file name; there, anything other than "hex" is
    // loaded as binary.
    const bool hex = options.source.format.empty() ? IsIntelHexName(imagePath) : options.source.format == "hex";
    std::array<std::uint8_t, kImageSize> image{};
    if (!LoadImageFromBytes(image, file, hex, error)) return Fail(kExitBadInput, imagePath + ": " + error);
    // A warning, not a failure, and on stderr so that standard output holds nothing but JSON. Hex
    // is exempt because its text is longer than the bytes it encodes.
    if (!hex && file.size() > kImageSize) {
        PrintError("warning: " + imagePath + ": longer than " + std::to_string(kImageSize) + " bytes; only the first " +
                   std::to_string(kImageSize) + " bytes are taken when it is installed");
    }
    release.image = DescribeReleaseFile(name, hex, file, image);
    // The new release goes to the front and the others keep their order: 1.2 added to [1.1, 1.0]
    // gives [1.2, 1.1, 1.0].
    manifest.releases.insert(manifest.releases.begin(), std::move(release));

    PrintOut(ReleaseManifestJson(manifest));
    // PrintOut's own result can be ignored above, because a failed write is remembered and comes
    // back here with its reason.
    if (std::string reason; !StdoutIntact(reason)) return Fail(kExitOutputFailed, reason);
    return kExitOk;
}

}  // namespace kq308::cli
