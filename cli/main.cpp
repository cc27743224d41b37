// kq308: the command-line tool. Argument parsing only; the commands live in
// ImageCommands.cpp and DeviceCommands.cpp.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "version.h"

int main(int argc, char** argv) {
    using namespace kq308::cli;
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
    auto* convert = app.add_subcommand("convert", "write the 16384-byte raw image");
    convert->add_option("FILE", source.file, "raw image (.bin) or Intel HEX file")->required();
    convert->add_option("OUT", output, "raw image file to write")->required();
    addFormat(convert);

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
        ->check(CLI::Range(0.0, 86400.0));
    down->add_flag("--simulate", download.simulate, "write to a virtual primary device");
    down->add_option("--simulate-out", download.simulateOut,
                     "save what the virtual device received (implies --simulate)");
    down->add_flag("--json", download.json, "print progress and the result as JSON lines");
    down->add_flag("--verbose", download.verbose, "show the device layer's debug texts");

    for (CLI::App* command : app.get_subcommands({})) command->allow_windows_style_options(false);

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }

    if (checksum->parsed()) return RunChecksum(source);
    if (convert->parsed()) return RunConvert(source, output);
    if (list->parsed()) return RunList(json, verbose);
    download.source = source;
    if (!download.simulateOut.empty()) download.simulate = true;
    return RunDownload(download);
}
