// kq308 checksum and kq308 convert, and the image loading that download shares.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "image/Downloader.h"
#include "platform/FileIo.h"

namespace kq308::cli {
namespace {

// Implements checksum and convert, each on a CDownloader of its own that LoadImage fills from the
// source file. RunChecksum prints the checksum of the loaded image; RunConvert saves the image in
// the format that the output's name asks for. Each step returns an exit code, and the first that
// is not kExitOk ends the command.
bool IsHexName(const std::string& name) {
    std::string::size_type dot = name.find_last_of('.');
    // A separator after the last dot means the dot belongs to a directory: "v1.hex/fw" is no hex
    // name.
    if (dot == std::string::npos || name.find_first_of("/\\", dot) != std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char may hold, hence the unsigned
    // parameter.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == "hex" || ext == "ihex";
}

bool IsHexFile(const ImageSource& source) {
    // A given format outranks the name: with any format but "hex", even "fw.hex" is read as a raw
    // file.
    if (!source.format.empty()) return source.format == "hex";
    return IsHexName(source.file);
}

}  // namespace

int LoadImage(CDownloader& downloader, const ImageSource& source) {
    const bool hex = IsHexFile(source);
    const int ok = hex ? downloader.LoadHexFile(source.file.c_str()) : downloader.LoadBinFile(source.file.c_str());
    if (!ok) {
        PrintError(downloader.GetLastError());
        return kExitBadInput;
    }
    // Both warnings leave the result at kExitOk: the zero-filled or shortened image is used all
    // the same.
    if (!hex && downloader.WasLastFileEmpty()) {
        PrintError("warning: " + source.file + ": the file is empty; the image is " + std::to_string(kImageSize) +
                   " bytes of 0x00");
    }
    if (!hex && downloader.GetIgnoredByteCount() > 0) {
        PrintError("warning: " + source.file + ": longer than " + std::to_string(kq308::kImageSize) +
                   " bytes; only the first " + std::to_string(kq308::kImageSize) +
                   " bytes were taken, the rest was ignored");
    }
    return kExitOk;
}

int CheckNotInput(const ImageSource& source, const std::string& output, std::string& message) {
    if (!IsSameFile(source.file.c_str(), output.c_str())) return kExitOk;
    message = output + ": is the input file " + source.file + "; choose another output file";
    return kExitUsage;
}

int CheckOutput(const ImageSource& source, const std::string& output, std::string& message) {
    // Asked first, so that an output naming the input ends as kExitUsage and CheckOutputFile never
    // gets to see the input file.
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

int RunChecksum(const ImageSource& source) {
    CDownloader downloader;
    if (int code = LoadImage(downloader, source); code != kExitOk) return code;
    // Pads to four upper-case digits: 0x1F prints as 001F. The text may only reach the buffer
    // here, so a failed write can surface as late as the flush below.
    std::printf("%.4X\n", static_cast<unsigned>(downloader.GetChecksum()));
    // The checksum is the whole result: a script must not take a lost one for success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "kq308: cannot write to standard output: %s\n", std::strerror(errno));
        return kExitOutputFailed;
    }
    return kExitOk;
}

int RunConvert(const ImageSource& source, const std::string& output) {
    // Before loading, so that a refused output ends the command without reading the image.
    if (int code = CheckOutput(source, output); code != kExitOk) return code;
    CDownloader downloader;
    if (int code = LoadImage(downloader, source); code != kExitOk) return code;
    // Only the output's name decides here; source.format applies to the input alone. "out.HEX" is
    // saved as hex, "out.img" as raw bytes.
    const int saved =
        IsHexName(output) ? downloader.SaveHexFile(output.c_str()) : downloader.SaveBinFile(output.c_str());
    if (!saved) {
        PrintError(downloader.GetLastError());
        return kExitOutputFailed;
    }
    return kExitOk;
}

}  // namespace kq308::cli
