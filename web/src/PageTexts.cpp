// The texts of the page (index.html, app.js, release.js) and of the
// <kq308-install> element, keyed by stable ids, in every language of the
// menu at once: a change of language, even during a transfer, needs no call
// into the module. Placeholders are %1$s, %2$s, ...; the page puts text,
// numbers or elements (a file name in <bdi>, a link, code) in their place.
#include "web/src/PageTexts.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "res/i18n/Tr.h"

namespace kq308::web {
namespace {

using Json = nlohmann::ordered_json;
using i18n::TrNNoop;
using i18n::TrNoop;

struct PageText {
    const char* id;
    const char* text;
};

struct PagePlural {
    const char* id;
    i18n::PluralText text;
};

// clang-format off
const PageText kTexts[] = {
    // index.html
    {"intro", TrNoop("Writes a 16 KB firmware image into a KQ308 device (USB 0e8f:310d) from this page. Nothing is installed and no file leaves your computer.")},
    {"language", TrNoop("Language")},
    {"unsupported.title", TrNoop("This browser cannot reach the device")},
    // TRANSLATORS: %1$s: http://localhost; %2$s: kq308; %3$s: the link "Get the desktop packages"; %4$s, %5$s, %6$s: .deb, .msi, .zip.
    {"unsupported.use", TrNoop("Use a Chromium-based browser (Chrome, Edge, Opera, Brave) on a page served over HTTPS or from %1$s, or use the desktop programs: KQ308Updater (the dialog) or the %2$s command-line tool, for Linux and Windows. %3$s: the %4$s for Linux, the %5$s or %6$s for Windows, published beside this page.")},
    {"unsupported.packages", TrNoop("Get the desktop packages")},
    // TRANSLATORS: %1$s: the rule's file name.
    {"unsupported.udev", TrNoop("On Linux, the browser too needs the udev rule that the desktop package installs (%1$s) to open the device.")},
    // TRANSLATORS: a vendor's firmware release, as the page's section title.
    {"release.title", TrNoop("Release")},
    {"release.version", TrNoop("Version")},
    {"release.hint", TrNoop("Then Connect device and Download below: no file to choose. To write a file from this computer instead, choose it under Firmware.")},
    {"file.title", TrNoop("1. Firmware")},
    {"file.label", TrNoop("Firmware file")},
    {"file.hint", TrNoop("A raw image (.bin) or an Intel HEX file (.hex). You can also drop the file here.")},
    {"device.title", TrNoop("2. Device")},
    {"connect", TrNoop("Connect device")},
    {"download.title", TrNoop("3. Download")},
    // TRANSLATORS: the button that writes the image into the device.
    {"download", TrNoop("Download")},
    {"hidden.warning", TrNoop("Keep this page in front while the download runs: this browser slows down the timers of a hidden page, and the download with them.")},
    {"log.title", TrNoop("4. Session log")},
    // TRANSLATORS: %1$s: kq308 --log
    {"log.hint", TrNoop("One line for each download: the file (name, checksum, SHA-256), the device, the outcome and its time, as %1$s writes them.")},
    {"log.save", TrNoop("Save log")},
    {"loading", TrNoop("Loading…")},
    // app.js
    {"webhid.insecure", TrNoop("This page was not opened over HTTPS or from http://localhost, so the browser does not let it use WebHID.")},
    {"webhid.missing", TrNoop("This browser does not offer WebHID (Firefox and Safari do not).")},
    {"memory", TrNoop("not enough memory to read the file")},
    // TRANSLATORS: %1$s: a file name; %2$s: the browser's reason.
    {"file.unreadable", TrNoop("%1$s: the browser could not read the file: %2$s")},
    {"row.file", TrNoop("File")},
    {"row.format", TrNoop("Format")},
    {"row.checksum", TrNoop("Checksum")},
    {"row.note", TrNoop("Note")},
    {"row.device", TrNoop("Device")},
    {"row.report", TrNoop("Output report")},
    {"row.release", TrNoop("Release")},
    {"row.product", TrNoop("Product")},
    {"row.version", TrNoop("Version")},
    {"row.date", TrNoop("Date")},
    {"row.from", TrNoop("From")},
    {"format.raw", TrNoop("raw image")},
    {"note.sniffed", TrNoop("read as Intel HEX: the file holds Intel HEX records, whatever its name")},
    {"note.empty", TrNoop("the file is empty; the image is 16384 bytes of 0x00")},
    {"note.longer", TrNoop("longer than 16384 bytes; only the first 16384 bytes were taken, the rest was ignored")},
    {"drop.busy", TrNoop("The dropped file was not taken: a download is running. Drop it again once the download has ended.")},
    {"drop.nothing", TrNoop("Nothing that can be read was dropped: drop a firmware file (.bin or .hex).")},
    // TRANSLATORS: %1$s: a folder's name.
    {"drop.folder", TrNoop("%1$s is a folder: drop the firmware file itself.")},
    // TRANSLATORS: %1$s: the browser's reason.
    {"chooser.failed", TrNoop("The browser did not grant a device: %1$s")},
    // TRANSLATORS: %1$s: the device's name and ids.
    {"chooser.kept", TrNoop("No other device was chosen; Download writes to %1$s.")},
    {"chooser.none", TrNoop("No device was chosen.")},
    // TRANSLATORS: %1$s: the devices' names and ids.
    {"unsupported.granted", TrNoop("The browser grants this page %1$s, which this page does not write to.")},
    // TRANSLATORS: %1$s, %2$s: USB ids (0e8f:310d).
    {"unsupported.writes", TrNoop("It writes to a KQ308 (%1$s); it recognises and refuses the legacy devices %2$s.")},
    // TRANSLATORS: stands for a device without a name in "... is a legacy device".
    {"the.device", TrNoop("The device")},
    // TRANSLATORS: no report ids, in "its output report has report id none".
    {"none", TrNoop("none")},
    // TRANSLATORS: %1$s: report ids (1, 2).
    {"layout.reportId", TrNoop("This device cannot take the download, and nothing will be written to it: its output report has report id %1$s; a KQ308 takes reports without an id (report id 0).")},
    {"layout.noOutputReport", TrNoop("This device cannot take the download, and nothing will be written to it: the browser shows no output report for it. Either it has none, or the browser keeps its collection from web pages (browsers do so for keyboards, mice and security keys); use the desktop programs.")},
    // TRANSLATORS: %1$s: what the device's layout is.
    {"layout.other", TrNoop("This device cannot take the download, and nothing will be written to it: %1$s")},
    {"open.failed", TrNoop("Can't open device!")},
    // TRANSLATORS: %1$s: the rule's file name.
    {"udev.save", TrNoop("Save the rule %1$s")},
    {"udev.lead", TrNoop("On Linux, the browser may open the device only with the udev rule that the desktop package installs. Its text:")},
    // TRANSLATORS: %1$s: the link "Save the rule ...".
    {"udev.then", TrNoop("%1$s (or copy the text above into a file of that name), then, in the folder where you saved it:")},
    {"udev.again", TrNoop("Then press Connect device again.")},
    {"unplugged", TrNoop("The device was unplugged.")},
    {"unplugged.during", TrNoop("The device was unplugged during the download.")},
    {"downloading", TrNoop("Downloading…")},
    {"download.ok", TrNoop("Download successful!")},
    // TRANSLATORS: %1$s: the time it took (2.3 s).
    {"download.took", TrNoop("The image went to the device in %1$s.")},
    {"download.nofile", TrNoop("You must select a file!")},
    {"download.error", TrNoop("Download error!")},
    // TRANSLATORS: %1$s of %2$s (2048) data reports were written.
    {"download.partial", TrNoop("The device holds a partial image (%1$s of %2$s data reports) and no valid firmware; download again before using it.")},
    {"download.hidden", TrNoop("The page was hidden during the download, which made it slower; keep it in front while a download runs.")},
    // TRANSLATORS: a release's version (%1$s) and date (%2$s).
    {"release.of", TrNoop("%1$s of %2$s")},
    // release.js
    // TRANSLATORS: %1$s: the address as given.
    {"manifest.notWeb", TrNoop("The manifest address %1$s is not a web address (http or https).")},
    // TRANSLATORS: %1$s: the manifest's address; %2$s: the page's origin; %3$s: the manifest's origin.
    {"manifest.policy", TrNoop("This site may not read the release manifest %1$s: its Content-Security-Policy lets the page read only from %2$s and the places its connect-src names, and %3$s is not one of them. The site's operator can add it there in index.html.")},
    // TRANSLATORS: %1$s: the manifest's address; %2$s: its origin.
    {"manifest.cors", TrNoop("The release manifest %1$s could not be read. It is on another origin (%2$s), which did not allow this page to read it: its server must answer with the CORS header Access-Control-Allow-Origin (or it could not be reached at all).")},
    {"manifest.unreachable", TrNoop("The release manifest %1$s could not be read: the server could not be reached.")},
    // TRANSLATORS: %1$s: the manifest's address; %2$s: the HTTP status (404).
    {"manifest.status", TrNoop("The release manifest %1$s could not be read: the server answered %2$s.")},
    // TRANSLATORS: %1$s: the manifest's address; %2$s: what is wrong with it, in English.
    {"manifest.invalid", TrNoop("%1$s is not a valid release manifest: %2$s")},
    // TRANSLATORS: %1$s: a version.
    {"version.newest", TrNoop("%1$s (newest)")},
    {"version.older", TrNoop("%1$s (an older release)")},
    // TRANSLATORS: a release in the version menu: %1$s its version, %2$s its date.
    {"option.newest", TrNoop("%1$s (%2$s), newest")},
    {"option.older", TrNoop("%1$s (%2$s)")},
    // TRANSLATORS: %1$s: the image's file name.
    {"release.fetching", TrNoop("Fetching %1$s and checking it against the manifest…")},
    // TRANSLATORS: %1$s: the HTTP status (404).
    {"server.answered", TrNoop("the server answered %1$s")},
    // TRANSLATORS: %1$s: the image's address; %2$s: the version; %3$s: the reason.
    {"release.unreadable", TrNoop("The image %1$s of release %2$s could not be read: %3$s.")},
    // TRANSLATORS: %1$s: the version.
    {"release.ready", TrNoop("Release %1$s is ready: its image matches the manifest (size, SHA-256 and checksum). Connect device, then Download.")},
    // TRANSLATORS: %1$s: the image's file name; %2$s: the version; %3$s: what differs.
    {"release.mismatch", TrNoop("%1$s is not the image of release %2$s: %3$s. Nothing was written.")},
    // TRANSLATORS: %1$s: the version asked for.
    {"release.missing", TrNoop("The manifest lists no release %1$s.")},
    // kq308-install.js
    {"install.noWebhid", TrNoop("This browser cannot reach the device (no WebHID). Use Chrome, Edge or Opera on a computer.")},
    {"install.notAllowed", TrNoop("This page may not use USB devices here (it needs HTTPS, and an embedding frame must allow \"hid\").")},
    // TRANSLATORS: the element's button before it knows the product.
    {"install", TrNoop("Install")},
    // TRANSLATORS: %1$s: the product's name; %2$s: the version.
    {"install.button", TrNoop("Install %1$s %2$s")},
    // TRANSLATORS: %1$s: the date of the release.
    {"install.released", TrNoop("Released %1$s")},
    // TRANSLATORS: %1$s: the manifest's address; %2$s: the reason.
    {"install.manifestUnreachable", TrNoop("The release manifest %1$s could not be read: %2$s.")},
    // TRANSLATORS: %1$s: the manifest's origin.
    {"install.otherOrigin", TrNoop("It is on another origin (%1$s), which must allow this page to read it (CORS).")},
    // TRANSLATORS: %1$s: the reason, from the browser.
    {"install.noStart", TrNoop("The installer could not start: %1$s")},
    {"install.ready", TrNoop("Ready: the image matches the release (SHA-256 %1$s…).")},
    {"install.choose", TrNoop("Choose the device in the browser's list…")},
    {"install.legacy", TrNoop("The device is a legacy device, which does not take this image; nothing was written.")},
    {"install.layout", TrNoop("The device's report layout does not fit the transfer; nothing was written.")},
    {"install.installing", TrNoop("Installing… Keep the device plugged in and this page open.")},
    // TRANSLATORS: %1$s: why, from the device or the browser.
    {"install.failed", TrNoop("The install failed: %1$s.")},
    {"install.partial", TrNoop("The install failed: %1$s. The device holds a partial image and no valid firmware; install again before using it.")},
    // TRANSLATORS: %1$s: the product's name; %2$s: the version.
    {"install.done", TrNoop("%1$s %2$s is installed.")},
};

const PagePlural kPlurals[] = {
    // TRANSLATORS: %1$s files (2 or more); %2$s: the first file's name.
    {"drop.many", TrNNoop("%1$s file was dropped; only the first, %2$s, was taken, as the page writes one image at a time.",
                          "%1$s files were dropped; only the first, %2$s, was taken, as the page writes one image at a time.")},
    {"bytes", TrNNoop("%1$s byte", "%1$s bytes")},
    // TRANSLATORS: %1$s: the number of HID collections (2 or more).
    {"layout.collections", TrNNoop("This device cannot take the download, and nothing will be written to it: it has %1$s HID collection; a KQ308 has one.",
                                   "This device cannot take the download, and nothing will be written to it: it has %1$s HID collections; a KQ308 has one.")},
    // TRANSLATORS: %1$s: the report's data bytes; %2$s: report ids.
    {"layout.reportLength", TrNNoop("This device cannot take the download, and nothing will be written to it: its output report holds %1$s byte (report id %2$s); a KQ308 takes 8 to 64 bytes a report (report id 0).",
                                    "This device cannot take the download, and nothing will be written to it: its output report holds %1$s bytes (report id %2$s); a KQ308 takes 8 to 64 bytes a report (report id 0).")},
};
// clang-format on

constexpr PageLanguage kNames[] = {
    {"en", "English"}, {"de", "Deutsch"}, {"es", "Español"},     {"fr", "Français"},
    {"ja", "日本語"},  {"pl", "Polski"},  {"zh_CN", "简体中文"},
};

// The plural rules look at n, n % 10 and n % 100: n from 0 to 199 shows every
// form, and a larger n takes the form of 100 + n % 100.
constexpr unsigned kPluralSpan = 200;

Json Table() {
    Json texts = Json::object();
    for (const PageText& text : kTexts) texts[text.id] = i18n::Tr(text.text);
    Json plural = Json::array();
    std::vector<unsigned> first;  // the first n of each form
    for (unsigned n = 0; n < kPluralSpan; ++n) {
        const unsigned long form = i18n::PluralIndex(n);
        plural.push_back(form);
        if (form >= first.size()) first.resize(form + 1, n);
    }
    Json forms = Json::object();
    for (const PagePlural& entry : kPlurals) {
        Json list = Json::array();
        for (const unsigned n : first) list.push_back(i18n::TrN(entry.text.singular, entry.text.plural, n));
        forms[entry.id] = list;
    }
    return Json{{"texts", texts}, {"forms", forms}, {"plural", plural}};
}

}  // namespace

std::span<const PageLanguage> PageLanguages() {
    static const std::vector<PageLanguage> languages = [] {
        std::vector<PageLanguage> list{kNames[0]};
        for (const std::string_view code : i18n::AvailableLanguages()) {
            const auto* named = std::find_if(std::begin(kNames), std::end(kNames),
                                             [&](const PageLanguage& l) { return l.code == code; });
            if (named != std::end(kNames)) list.push_back(*named);
        }
        return list;
    }();
    return languages;
}

}  // namespace kq308::web

namespace {
std::string g_texts;
}

extern "C" {

// preferred: the languages asked for, best first, colon-separated ("de", or
// the browser's "ja:en-US:en"), chosen as the desktop chooses among gettext's
// list. Answers {"chosen":"ja","languages":[{"code","name"}...],"tables":{code:
// {"texts":{id:text},"forms":{id:[form...]},"plural":[form of n for n < 200]}}}.
// The module's own sentences (kq308_connect's, kq308_download's) speak the
// chosen language from then on.
EMSCRIPTEN_KEEPALIVE const char* kq308_texts(const char* preferred) {
    using kq308::web::PageLanguage;
    nlohmann::ordered_json languages = nlohmann::ordered_json::array();
    nlohmann::ordered_json tables = nlohmann::ordered_json::object();
    for (const PageLanguage& language : kq308::web::PageLanguages()) {
        languages.push_back({{"code", language.code}, {"name", language.name}});
        kq308::i18n::SetLanguage(language.code);
        tables[language.code] = kq308::web::Table();
    }
    const std::string_view chosen = kq308::i18n::ChooseLanguage(preferred ? preferred : "");
    g_texts =
        nlohmann::ordered_json{{"chosen", chosen.empty() ? "en" : chosen}, {"languages", languages}, {"tables", tables}}
            .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return g_texts.c_str();
}

}  // extern "C"
