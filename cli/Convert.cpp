// kq308 convert.
#include <memory>

#include "cli/Commands.h"
#include "cli/ImageSource.h"
#include "cli/Output.h"
#include "image/ImageFile.h"

namespace kq308::cli {

// Turns a firmware image from one file format into another: the output path is checked before
// anything is loaded, the image passes through one buffer of kImageSize bytes, and the first
// failing step sets the exit code.
int RunConvert(const ImageSource& source, const std::string& output) {
    if (int code = CheckOutput(source, output); code != kExitOk) return code;
    auto image = std::make_unique<std::uint8_t[]>(kImageSize);
    std::string error;
    if (int code = LoadImage(ImageBytes(image.get(), kImageSize), source, error); code != kExitOk) return code;
    if (!SaveImageFile(ConstImageBytes(image.get(), kImageSize), output, error)) {
        PrintError(error);
        return kExitOutputFailed;
    }
    return kExitOk;
}

}  // namespace kq308::cli
