// kq308: the command-line tool. Argument parsing only; the commands live in
// the files named after them.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/Commands.h"
#include "cli/ImageSource.h"
#include "cli/InternalError.h"
#include "cli/Output.h"
#include "cli/StopSignals.h"
#include "version.h"

namespace {

// CLI11's Range lets NaN through (every comparison with it is false).
std::string CheckSeconds(std::string& text) {
    double value = 0;
    std::size_t used = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || !std::isfinite(value) || value < 0 || value > 86400)
        return "expected a number of seconds from 0 to 86400, not \"" + text + "\"";
    return {};
}

// One line that starts with "kq308:" and names what was wrong.
std::string UsageMessage(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
    if (argc < 2) return "no command given (expected checksum, convert, list, download or station; see kq308 --help)";
    const char* first = argv[1];
    if (app.get_subcommands().empty()) {
        if (first[0] == '-') return std::string("unknown option \"") + first + "\" (see kq308 --help)";
        return std::string("unknown command \"") + first +
               "\" (expected checksum, convert, list, download or station; see kq308 --help)";
    }
    return std::string(first) + ": " + error.what() + " (see kq308 " + first + " --help)";
}

int Run(int argc, char** argv) {
    using namespace kq308::cli;
    BufferStdout();
    // Output to a closed pipe is a failed write that each command reports.
    IgnoreBrokenPipe();
    CLI::App app{"kq308: writes a 16 KB firmware image into a KQ308 USB HID device", "kq308"};
    app.set_version_flag("--version", KQ308_VERSION_TEXT);
    app.require_subcommand(1);
    // On Windows CLI11 would read "/word" as an option, so "download /path/fw.bin"
    // lost its file; our options are "--long" only and any other word is a file.
    app.allow_windows_style_options(false);

    ImageSource source;
    auto addFormat = [&](CLI::App* command) {
        command->add_option("--format", source.format, "image format; by default .hex/.ihex are Intel HEX")
            ->check(CLI::IsMember({"bin", "hex"}));
    };

    auto* checksum = app.add_subcommand("checksum", "print the image checksum (four hex digits)");
    checksum->add_option("FILE", source.file, "raw image (.bin) or Intel HEX file")->required();
    addFormat(checksum);

    std::string output;
    auto* convert =
        app.add_subcommand("convert", "write the image: raw 16384 bytes, or Intel HEX when OUT ends in .hex or .ihex");
    convert->add_option("FILE", source.file, "raw image (.bin) or Intel HEX file")->required();
    convert->add_option("OUT", output, "file to write (.hex/.ihex: Intel HEX, else raw)")->required();
    addFormat(convert);

    const CLI::Validator expectForm([](std::string& text) { return CheckExpectForm(text); }, "SUM");

    bool json = false;
    bool verbose = false;
    auto* list = app.add_subcommand("list", "list the supported devices present");
    list->add_flag("--json", json, "print JSON");
    list->add_flag("--verbose", verbose, "show the device layer's debug texts");

    DownloadOptions download;
    auto* down = app.add_subcommand("download", "write an image into the device");
    down->add_option("FILE", source.file, "raw image (.bin) or Intel HEX file")->required();
    addFormat(down);
    down->add_option("--wait", download.waitSeconds, "wait up to SECONDS for a device to appear")
        ->check(CLI::Validator(CheckSeconds, "SECONDS"));
    down->add_flag("--simulate", download.simulate,
                   "write to virtual devices: those KQ308_VIRTUAL_DEVICE lists, else one primary device");
    down->add_option("--simulate-out", download.simulateOut,
                     "save what the virtual device received, as Intel HEX when OUT ends in .hex or .ihex "
                     "(implies --simulate)");
    down->add_option("--log", download.log, "append one JSON line per unit to LOG, flushed to disk at once");
    down->add_option("--expect", download.expect,
                     "refuse any image but this one: its checksum (4 hex digits) or SHA-256 (64)")
        ->check(expectForm);
    down->add_flag("--json", download.json, "print progress and the result as JSON lines");
    down->add_flag("--verbose", download.verbose, "show the device layer's debug texts");
    std::string devicePath, serial, location;
    auto* byPath = down->add_option("--device", devicePath, "use only the device with this path (as list shows it)");
    auto* bySerial = down->add_option("--serial", serial, "use only the device with this serial number");
    auto* byLocation = down->add_option("--location", location, "use only the device plugged in at this location");
    bool all = false;
    auto* allFlag = down->add_flag("--all", all, "write every supported device present at once");
    allFlag->excludes(byPath, bySerial, byLocation);
    allFlag->excludes(down->get_option("--simulate-out"));
    byPath->excludes(bySerial, byLocation);
    bySerial->excludes(byLocation);

    StationOptions station;
    auto* stationCommand = app.add_subcommand("station", "write each supported device as it is plugged in");
    stationCommand->add_option("FILE", source.file, "raw image (.bin) or Intel HEX file")->required();
    addFormat(stationCommand);
    stationCommand->add_option("--count", station.count, "end after N units")->check(CLI::PositiveNumber);
    stationCommand->add_option("--log", station.log, "append one JSON line per unit to LOG, flushed to disk at once");
    stationCommand
        ->add_option("--expect", station.expect,
                     "refuse any image but this one: its checksum (4 hex digits) or SHA-256 (64)")
        ->check(expectForm);
    stationCommand->add_flag("--json", station.json, "print events as JSON lines");
    stationCommand->add_flag("--verbose", station.verbose, "show the device layer's debug texts");

    for (CLI::App* command : app.get_subcommands({})) command->allow_windows_style_options(false);

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        PrintError(UsageMessage(app, e, argc, argv));
        return kExitUsage;
    }

    if (checksum->parsed()) return RunChecksum(source);
    if (convert->parsed()) return RunConvert(source, output);
    if (list->parsed()) return RunList(json, verbose);
    if (stationCommand->parsed()) {
        station.source = source;
        return RunStation(station);
    }
    download.source = source;
    if (byPath->count()) download.selector = kq308::DeviceSelector{kq308::DeviceSelector::By::Path, devicePath};
    if (bySerial->count()) download.selector = kq308::DeviceSelector{kq308::DeviceSelector::By::Serial, serial};
    if (byLocation->count()) download.selector = kq308::DeviceSelector{kq308::DeviceSelector::By::Location, location};
    if (!download.simulateOut.empty()) download.simulate = true;
    if (all) return RunDownloadAll(download);
    return RunDownload(download);
}

}  // namespace

int main(int argc, char** argv) {
    // Past the parse errors only a fault of ours throws (a wrong option table,
    // memory exhausted): one line and its own exit code, on any thread.
    kq308::cli::ReportUncaughtExceptions();
    try {
        return Run(argc, argv);
    } catch (...) {
        kq308::cli::PrintInternalError(std::current_exception());
        return kq308::cli::kExitInternalError;
    }
}
