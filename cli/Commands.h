#pragma once
// The kq308 subcommands. Each returns the process exit code.

#include <optional>
#include <string>

#include "device/SelectedHidBackend.h"
#include "flash/ExitCode.h"

namespace kq308::cli {

using flash::kExitBadInput;
using flash::kExitInternalError;
using flash::kExitNoDevice;
using flash::kExitOk;
using flash::kExitOutputFailed;
using flash::kExitTransferFailed;
using flash::kExitUsage;

// "", "bin" or "hex"; "" chooses by extension (.hex and .ihex, any case, are Intel HEX).
// With a manifest instead of a file: the release of that version, or the newest.
struct ImageSource {
    std::string file;
    std::string format;
    std::string manifest;
    std::string release;
};

int RunChecksum(const ImageSource& source);

// kq308 manifest: a release of source.file, alone or put first in addTo's releases.
struct ManifestOptions {
    ImageSource source;
    std::string version;
    std::string notesFile;  // empty: no notes
    std::string date;       // empty: today (UTC)
    std::string addTo;
};
int RunManifest(const ManifestOptions& options);
int RunConvert(const ImageSource& source, const std::string& output);

struct DownloadOptions {
    ImageSource source;
    double waitSeconds = 0;
    bool simulate = false;
    std::string simulateOut;
    bool json = false;
    bool verbose = false;
    std::string log;      // one record per unit, when set
    std::string station;  // the records' host; the machine's name when empty
    std::string expect;   // the image's checksum (4 hex digits) or SHA-256 (64), when set
    // Only the device this names is considered.
    std::optional<kq308::DeviceSelector> selector;
};

struct StationOptions {
    ImageSource source;
    int count = 0;  // 0: until stopped
    std::string log;
    std::string station;
    std::string expect;
    bool json = false;
    bool verbose = false;
};

int RunList(bool json, bool verbose);
int RunDownload(const DownloadOptions& options);
// Every supported device present at once (options.selector and simulateOut unused).
int RunDownloadAll(const DownloadOptions& options);
int RunStation(const StationOptions& options);

}  // namespace kq308::cli
