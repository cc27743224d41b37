// kq308 checksum.
#include <memory>
#include <string>

#include "cli/Commands.h"
#include "cli/ImageSource.h"
#include "cli/Output.h"
#include "image/Image.h"

namespace kq308::cli {

int RunChecksum(const ImageSource& source) {
    auto image = std::make_unique<std::uint8_t[]>(kImageSize);
    std::string error;
    if (int code = LoadImage(ImageBytes(image.get(), kImageSize), source, error); code != kExitOk) return code;
    PrintOut(ChecksumText(ImageChecksum(ConstImageBytes(image.get(), kImageSize))) + "\n");
    // The checksum is the whole result: a script must not take a lost one for success.
    if (std::string reason; !StdoutIntact(reason)) {
        PrintError(reason);
        return kExitOutputFailed;
    }
    return kExitOk;
}

}  // namespace kq308::cli
