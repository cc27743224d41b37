// kq308: the command-line tool. Argument parsing only; the commands live in
// the files named after them.
#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/Commands.h"
#include "cli/DeviceRun.h"
#include "cli/ImageSource.h"
#include "cli/InternalError.h"
#include "cli/Output.h"
#include "cli/StopSignals.h"
#include "image/ReleaseManifest.h"
#include "platform/FileIo.h"
#include "version.h"

#include "platform/UiLanguage.h"
#include "res/i18n/Tr.h"

namespace {
using kq308::i18n::Format;
using kq308::i18n::Tr;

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
        return Format(Tr("expected a number of seconds from 0 to 86400, not \"%s\""), {text});
    return {};
}

// A value left out must not swallow the next option: "--log --json" would
// write a file named "--json", "--device --all" pick no device. Our options
// are all "--name" (and -h), so no value of ours looks like one.
std::string CheckNotAnOption(std::string& value) {
    if (value.rfind("--", 0) == 0 || value == "-h") return Format(Tr("needs a value, not the option \"%s\""), {value});
    return {};
}

// An empty selector or file name (an unset shell variable) must not stand for
// "any": --serial "" would pick a unit without a serial number.
std::string CheckNotEmpty(std::string& value) {
    return value.empty() ? Tr("must not be empty") : "";
}

// A station run's units: a million is far more than a line flashes in a run
// (at 22 s a unit, 16 ports take two weeks) and keeps every count an int.
constexpr int kMaxCount = 1000000;

// Decimal only: "010" is ten, never octal eight; "0x3" is no count.
std::string CheckCount(std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || ec != std::errc() || ptr != end || value < 1 || value > kMaxCount)
        return Format(Tr("must be a whole number from 1 to %1$d, not \"%2$s\""), {kMaxCount, text});
    return {};
}

// One line that starts with "kq308:" and names what was wrong.
std::string UsageMessage(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
    // The commands as typed, from the parser: "checksum, convert, list, ...".
    std::string commands;
    for (const CLI::App* command : app.get_subcommands({}))
        commands += (commands.empty() ? "" : ", ") + command->get_name();
    // TRANSLATORS: %s lists the commands as the user types them (checksum, convert, ...).
    if (argc < 2) return Format(Tr("no command given (expected one of %s; see kq308 --help)"), {commands});
    const char* first = argv[1];
    if (app.get_subcommands().empty()) {
        if (first[0] == '-') return Format(Tr("unknown option \"%s\" (see kq308 --help)"), {first});
        // TRANSLATORS: %2$s lists the commands as the user types them (checksum, convert, ...).
        return Format(Tr("unknown command \"%1$s\" (expected one of %2$s; see kq308 --help)"), {first, commands});
    }
    // TRANSLATORS: %1$s is the command (download, list...), %2$s the option parser's own English words.
    return Format(Tr("%1$s: %2$s (see kq308 %1$s --help)"), {first, error.what()});
}

int Run(int argc, char** argv) {
    using namespace kq308::cli;
    BufferStdout();
    // Output to a closed pipe or past the file size limit is a failed write that each command reports.
    IgnoreOutputSignals();
    CLI::App app{"kq308: writes a 16 KB firmware image into a KQ308 USB HID device", "kq308"};
    app.set_version_flag("--version", KQ308_VERSION_TEXT);
    app.require_subcommand(1);
    // On Windows CLI11 would read "/word" as an option, so "download /path/fw.bin"
    // lost its file; our options are "--long" only and any other word is a file.
    app.allow_windows_style_options(false);

    const CLI::Validator notAnOption(CheckNotAnOption, "");
    const CLI::Validator notEmpty(CheckNotEmpty, "");
    // Every option that takes a value takes it through here.
    auto addValue = [&](CLI::App* command, const std::string& name, auto& value, const std::string& help) {
        return command->add_option(name, value, help)->check(notAnOption);
    };

    ImageSource source;
    auto addFormat = [&](CLI::App* command) {
        addValue(command, "--format", source.format, "image format; by default .hex/.ihex are Intel HEX")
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

    auto* manifestCommand =
        app.add_subcommand("manifest", "print a release manifest for IMAGE (or MANIFEST with it put first)");
    ManifestOptions manifest;
    manifestCommand->add_option("IMAGE", source.file, "raw image (.bin) or Intel HEX file of the release")->required();
    addFormat(manifestCommand);
    addValue(manifestCommand, "--version", manifest.version, "the release's version (1.2.3, 1.3.0-rc1)")
        ->required()
        ->check(CLI::Validator([](std::string& text) { return kq308::CheckReleaseVersion(text); }, "VERSION"));
    addValue(manifestCommand, "--notes", manifest.notesFile, "a plain text file of release notes")
        ->check(notEmpty)
        ->type_name("FILE");
    addValue(manifestCommand, "--date", manifest.date, "the release's day (default: today, UTC)")
        ->check(CLI::Validator([](std::string& text) { return kq308::CheckReleaseDate(text); }, "YYYY-MM-DD"));
    addValue(manifestCommand, "--add-to", manifest.addTo,
             "print this manifest with the release put first (IMAGE must sit beside it)")
        ->check(notEmpty)
        ->type_name("MANIFEST");

    // --manifest stands for FILE: the image is the release's, checked against it.
    auto addManifest = [&](CLI::App* command, CLI::Option* file, CLI::Option* expect) {
        auto* fromManifest = addValue(command, "--manifest", source.manifest,
                                      "install a release of MANIFEST instead of FILE, refused unless its image matches")
                                 ->check(notEmpty);
        addValue(command, "--release", source.release, "the release's VERSION (default: the newest)")
            ->check(notEmpty)
            ->type_name("VERSION")
            ->needs(fromManifest);
        fromManifest->excludes(file, expect, command->get_option("--format"));
    };

    const CLI::Validator expectForm([](std::string& text) { return CheckExpectForm(text); }, "SUM");

    bool json = false;
    bool verbose = false;
    auto* list = app.add_subcommand("list", "list the supported devices present");
    list->add_flag("--json", json, "print JSON");
    list->add_flag("--verbose", verbose, "show the device layer's debug texts");

    DownloadOptions download;
    auto* down = app.add_subcommand("download", "write an image into the device");
    auto* downFile = down->add_option("FILE", source.file, "raw image (.bin) or Intel HEX file");
    addFormat(down);
    addValue(down, "--wait", download.waitSeconds, "wait up to SECONDS for a device to appear")
        ->check(CLI::Validator(CheckSeconds, "SECONDS"));
    down->add_flag("--simulate", download.simulate,
                   "write to virtual devices: those KQ308_VIRTUAL_DEVICE lists, else one primary device");
    addValue(down, "--simulate-out", download.simulateOut,
             "save what the virtual device received, as Intel HEX when OUT ends in .hex or .ihex "
             "(implies --simulate)")
        ->check(notEmpty);
    addValue(down, "--log", download.log, "append one JSON line per unit to LOG, flushed to disk at once")
        ->check(notEmpty);
    addValue(down, "--station", download.station, "name the log's records after NAME instead of this machine")
        ->check(notEmpty)
        ->type_name("NAME");
    addValue(down, "--expect", download.expect,
             "refuse any image but this one: its checksum (4 hex digits) or SHA-256 (64)")
        ->check(expectForm);
    addManifest(down, downFile, down->get_option("--expect"));
    down->add_flag("--json", download.json, "print progress and the result as JSON lines");
    down->add_flag("--verbose", download.verbose, "show the device layer's debug texts");
    std::string devicePath, serial, location;
    auto* byPath = addValue(down, "--device", devicePath, "use only the device with this path (as list shows it)")
                       ->check(notEmpty);
    auto* bySerial = addValue(down, "--serial", serial, "use only the device with this serial number")->check(notEmpty);
    auto* byLocation =
        addValue(down, "--location", location, "use only the device plugged in at this location")->check(notEmpty);
    bool all = false;
    auto* allFlag = down->add_flag("--all", all, "write every supported device present at once");
    allFlag->excludes(byPath, bySerial, byLocation);
    allFlag->excludes(down->get_option("--simulate-out"));
    byPath->excludes(bySerial, byLocation);
    bySerial->excludes(byLocation);

    StationOptions station;
    auto* stationCommand = app.add_subcommand("station", "write each supported device as it is plugged in");
    auto* stationFile = stationCommand->add_option("FILE", source.file, "raw image (.bin) or Intel HEX file");
    addFormat(stationCommand);
    std::string countText;
    auto* countOption = addValue(stationCommand, "--count", countText, "end after N units")
                            ->check(CLI::Validator(CheckCount, ""))
                            ->type_name("N");
    addValue(stationCommand, "--log", station.log, "append one JSON line per unit to LOG, flushed to disk at once")
        ->check(notEmpty);
    addValue(stationCommand, "--station", station.station, "name the log's records after NAME instead of this machine")
        ->check(notEmpty)
        ->type_name("NAME");
    addValue(stationCommand, "--expect", station.expect,
             "refuse any image but this one: its checksum (4 hex digits) or SHA-256 (64)")
        ->check(expectForm);
    addManifest(stationCommand, stationFile, stationCommand->get_option("--expect"));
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

    for (CLI::App* command : {down, stationCommand}) {
        if (command->parsed() && source.file.empty() && source.manifest.empty()) {
            PrintError(command->get_name() + ": FILE is required, or --manifest MANIFEST (see kq308 " +
                       command->get_name() + " --help)");
            return kExitUsage;
        }
    }
    if (checksum->parsed()) return RunChecksum(source);
    if (manifestCommand->parsed()) {
        manifest.source = source;
        return RunManifest(manifest);
    }
    if (convert->parsed()) return RunConvert(source, output);
    if (list->parsed()) return RunList(json, verbose);
    // A log that is the image would have JSON appended to the firmware; one
    // that is standard output or --simulate-out would be overwritten by them.
    auto refuseLog = [&](const std::string& log, const std::string& simulateOut, bool json, bool single) {
        if (log.empty()) return false;
        std::string message;
        if (CheckNotInput(source, log, message) != kExitOk)
            message = "--log " + message;
        else if (IsStandardOutput(log))
            message = "--log " + log + ": is standard output; choose another file";
        else if (!simulateOut.empty() && kq308::IsSameFile(log.c_str(), simulateOut.c_str()))
            message = "--log " + log + ": is the --simulate-out file " + simulateOut + "; choose another file";
        else
            return false;
        RefuseBeforeRun(json, single, kExitUsage, message);
        return true;
    };
    if (stationCommand->parsed()) {
        station.source = source;
        if (countOption->count()) station.count = std::stoi(countText);
        if (refuseLog(station.log, "", station.json, false)) return kExitUsage;
        return RunStation(station);
    }
    if (refuseLog(download.log, download.simulateOut, download.json, !all)) return kExitUsage;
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
    // The user's language for the texts people read (gettext's rules; on
    // Windows also the UI language, in the console's code page). JSON lines,
    // log records and exit codes stay as they are in every language.
    kq308::i18n::SetNarrowEncoder(&kq308::Utf8ToConsole);
    kq308::i18n::ChooseUserLanguage(kq308::SystemUiLanguage());
    try {
        return Run(argc, argv);
    } catch (...) {
        kq308::cli::PrintInternalError(std::current_exception());
        return kq308::cli::kExitInternalError;
    }
}
