// kq308 checksum and kq308 convert, and the image loading that download shares.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "image/Downloader.h"

namespace kq308::cli {
namespace {

bool IsHexFile(const ImageSource& source) {
    if (!source.format.empty()) return source.format == "hex";
    const std::string& name = source.file;
    std::string::size_type dot = name.find_last_of('.');
    if (dot == std::string::npos || name.find_first_of("/\\", dot) != std::string::npos)
        return false;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == "hex" || ext == "ihex";
}

}  // namespace

int LoadImage(CDownloader& downloader, const ImageSource& source) {
    const bool hex = IsHexFile(source);
    const int ok = hex ? downloader.LoadHexFile(source.file.c_str())
                       : downloader.LoadBinFile(source.file.c_str());
    if (!ok) {
        PrintError(downloader.GetLastError());
        return kExitBadInput;
    }
    if (!hex && downloader.GetIgnoredByteCount() > 0) {
        PrintError("warning: " + source.file + ": longer than " + std::to_string(kq308::kImageSize) +
                   " bytes; only the first " + std::to_string(kq308::kImageSize) +
                   " bytes were taken, the rest was ignored");
    }
    return kExitOk;
}

int RunChecksum(const ImageSource& source) {
    CDownloader downloader;
    if (int code = LoadImage(downloader, source); code != kExitOk) return code;
    std::printf("%.4X\n", static_cast<unsigned>(downloader.GetChecksum()));
    return std::fflush(stdout) == 0 ? kExitOk : kExitBadInput;
}

int RunConvert(const ImageSource& source, const std::string& output) {
    CDownloader downloader;
    if (int code = LoadImage(downloader, source); code != kExitOk) return code;
    if (!downloader.SaveBinFile(output.c_str())) {
        std::fprintf(stderr, "kq308: %s\n", downloader.GetLastError().c_str());
        return kExitBadInput;
    }
    return kExitOk;
}

}  // namespace kq308::cli
