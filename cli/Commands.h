#pragma once
// The kq308 subcommands. Each returns the process exit code.

#include <optional>
#include <string>

#include "device/SelectedHidBackend.h"

class CDownloader;

namespace kq308::cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitBadInput = 1,
    kExitUsage = 2,
    kExitNoDevice = 3,
    kExitTransferFailed = 4,
    kExitOutputFailed = 5,    // an OUT file or standard output could not be written
    kExitInternalError = 70,  // a fault of ours: an exception no command handled (sysexits' EX_SOFTWARE)
};

// "", "bin" or "hex"; "" chooses by extension (.hex and .ihex, any case, are Intel HEX).
struct ImageSource {
    std::string file;
    std::string format;
};

// Loads the image into the downloader; on failure prints one line to stderr and
// returns kExitBadInput. Warns when a raw file is empty or longer than the image.
int LoadImage(CDownloader& downloader, const ImageSource& source);

// Refuses an output that is the input file under any name (another path, a
// symbolic or hard link), which writing would destroy: kExitUsage with the
// reason in message, else kExitOk. For every output a command writes (OUT, a log).
int CheckNotInput(const ImageSource& source, const std::string& output, std::string& message);
// Refuses (one line on stderr) an output file that is the input file under any
// name, before either is touched, and one that is known not to be writable.
// Returns kExitOk, kExitUsage (the same file) or kExitOutputFailed.
int CheckOutput(const ImageSource& source, const std::string& output);
// The same without printing: the reason goes to message.
int CheckOutput(const ImageSource& source, const std::string& output, std::string& message);

int RunChecksum(const ImageSource& source);
int RunConvert(const ImageSource& source, const std::string& output);

struct DownloadOptions {
    ImageSource source;
    double waitSeconds = 0;
    bool simulate = false;
    std::string simulateOut;
    bool json = false;
    bool verbose = false;
    // Only the device this names is considered.
    std::optional<kq308::DeviceSelector> selector;
};

struct StationOptions {
    ImageSource source;
    int count = 0;  // 0: until stopped
    std::string log;
    bool json = false;
    bool verbose = false;
};

int RunList(bool json, bool verbose);
int RunDownload(const DownloadOptions& options);
// Every supported device present at once (options.selector and simulateOut unused).
int RunDownloadAll(const DownloadOptions& options);
int RunStation(const StationOptions& options);

}  // namespace kq308::cli
