// kq308 checksum.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/Commands.h"
#include "cli/ImageSource.h"

namespace kq308::cli {

int RunChecksum(const ImageSource& source) {
    auto image = std::make_unique<std::uint8_t[]>(kImageSize);
    std::string error;
    if (int code = LoadImage(ImageBytes(image.get(), kImageSize), source, error); code != kExitOk) return code;
    std::printf("%.4X\n", static_cast<unsigned>(ImageChecksum(ConstImageBytes(image.get(), kImageSize))));
    // The checksum is the whole result: a script must not take a lost one for success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "kq308: cannot write to standard output: %s\n", std::strerror(errno));
        return kExitOutputFailed;
    }
    return kExitOk;
}

}  // namespace kq308::cli
