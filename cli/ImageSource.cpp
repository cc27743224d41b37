// The image a command names.
#include "cli/ImageSource.h"

#include <algorithm>
#include <cctype>

#include "cli/Output.h"
#include "image/ImageFile.h"
#include "image/Sha256.h"
#include "platform/FileIo.h"

namespace kq308::cli {
namespace {

// Fills the caller's image buffer from the source a command names, and holds outputs and the
// expected checksum against it. LoadRunImage is the entry for a run: it takes the manifest's
// release or the plain file, and describes the result in an ImageInfo. Functions with a message
// parameter leave the printing to their caller, whereas LoadImage prints its error as well as
// returning it.
bool IsHexFile(const ImageSource& source) {
    if (!source.format.empty()) return source.format == "hex";
    return IsIntelHexName(source.file);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

int LoadImage(ImageBytes image, const ImageSource& source, std::string& error) {
    const bool hex = IsHexFile(source);
    // Only the raw loader receives this; after a hex load the tests below see it as it was
    // constructed.
    BinLoadInfo info;
    const bool ok =
        hex ? LoadHexImage(image, source.file.c_str(), error) : LoadBinImage(image, source.file.c_str(), info, error);
    if (!ok) {
        PrintError(error);
        return kExitBadInput;
    }
    if (info.empty) {
        PrintError("warning: " + source.file + ": the file is empty; the image is " + std::to_string(kImageSize) +
                   " bytes of 0x00");
    }
    if (info.ignoredBytes > 0) {
        PrintError("warning: " + source.file + ": longer than " + std::to_string(kImageSize) +
                   " bytes; only the first " + std::to_string(kImageSize) + " bytes were taken, the rest was ignored");
    }
    return kExitOk;
}

int LoadRunImage(ImageBytes image, const ImageSource& source, flash::ImageInfo& info, std::string& error) {
    // A named manifest takes precedence: LoadReleaseImage then fills both image and info, and
    // nothing below runs.
    if (!source.manifest.empty()) return LoadReleaseImage(image, source, info, error);
    if (int rc = LoadImage(image, source, error); rc != kExitOk) return rc;
    // Set only after a successful load. Both sums are taken over the image buffer, not the file,
    // so bytes ignored at the end of a long file do not count.
    info = flash::ImageInfo{source.file, ImageChecksum(image), Sha256Hex(image), {}, {}};
    return kExitOk;
}

int CheckNotInput(const ImageSource& source, const std::string& output, std::string& message) {
    // A log appended to the manifest would spoil it for every later install.
    for (const std::string* input : {&source.file, &source.manifest}) {
        // An empty path is an input that was not named, so there is nothing to compare.
        if (input->empty() || !IsSameFile(input->c_str(), output.c_str())) continue;
        message = output + ": is the input file " + *input + "; choose another output file";
        return kExitUsage;
    }
    return kExitOk;
}

int CheckOutput(const ImageSource& source, const std::string& output, std::string& message) {
    // The order decides the code: an output that is also an input gives kExitUsage, and
    // CheckOutputFile is not called on it.
    if (int code = CheckNotInput(source, output, message); code != kExitOk) return code;
    if (!CheckOutputFile(output.c_str(), message)) return kExitOutputFailed;
    return kExitOk;
}

int CheckOutput(const ImageSource& source, const std::string& output) {
    std::string message;
    const int code = CheckOutput(source, output, message);
    if (code != kExitOk) PrintError(message);
    return code;
}

std::string CheckExpectForm(const std::string& expected) {
    // all_of is true for an empty text, so it is the length test below that refuses "". "12G4" has
    // a valid length but fails here.
    const bool digits =
        std::all_of(expected.begin(), expected.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
    if (digits && (expected.size() == 4 || expected.size() == 64)) return {};
    return "expected the image's checksum (4 hex digits) or its SHA-256 (64 hex digits), not \"" + expected + "\"";
}

int CheckExpected(const std::string& expected, const std::string& file, int checksum, const std::string& sha256,
                  std::string& message) {
    // The length picks the comparison: "1a2f" is held against the checksum, any other length
    // against the SHA-256. The text must therefore have passed CheckExpectForm, or a malformed one
    // would be reported as a wrong digest.
    if (expected.size() == 4) {
        const std::string actual = ChecksumText(checksum);
        if (Lower(expected) == Lower(actual)) return kExitOk;
        message =
            file + ": the image's checksum is " + actual + ", not the expected " + expected + "; no device was touched";
        return kExitBadInput;
    }
    // Only the expected text is lowered; sha256 must already be in lower case, or equal digests
    // would not match.
    if (Lower(expected) == sha256) return kExitOk;
    message = file + ": the image's SHA-256 is " + sha256 + ", not the expected " + Lower(expected) +
              "; no device was touched";
    return kExitBadInput;
}

}  // namespace kq308::cli
