// The sentences of units and runs, from facts, in process: every outcome of
// a single download and of one of several units, the run's early ends and
// the stop warnings, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "cli/Texts.h"
#include "res/i18n/Tr.h"

namespace {

using namespace kq308::flash;
using kq308::cli::UnitFailure;
using kq308::cli::Words;

// Location and the vendor and product ids stay at their defaults; a test whose sentence shows them
// sets them on the returned device.
kq308::ScannedDevice Device(const std::string& path, const std::string& serial = "", bool primary = true) {
    kq308::ScannedDevice device;
    device.info.path = path;
    device.info.serial = serial;
    device.primary = primary;
    return device;
}

// Marks the unit as opened whatever the outcome, so a case where the device could not be opened
// has to clear opened itself, as notOpened and noThread do below.
UnitResult Result(UnitOutcome outcome, int exitCode, std::string reason) {
    UnitResult result;
    result.outcome = outcome;
    result.exitCode = exitCode;
    result.reason = std::move(reason);
    result.opened = true;
    return result;
}

TEST(Texts, EveryOutcomeOfAUnit) {
    const auto failed = Result(UnitOutcome::Failed, 4, "writing data report 4 of 2048 failed");
    // With opened false, the single form gives the reason alone, while the form for several units
    // still puts "download to virtual:0 failed:" before it, since the reader must know which unit
    // is meant.
    auto notOpened = Result(UnitOutcome::Failed, 3, "no permission to open virtual:0");
    notOpened.opened = false;
    // Copied after opened is cleared, so it differs from notOpened in the reason alone. Without a
    // reason the single form says that no supported device was found, and the several form falls
    // back to "unknown error".
    auto notOpenedNoReason = notOpened;
    notOpenedNoReason.reason.clear();
    auto noThread = Result(UnitOutcome::Failed, 4, "cannot start a thread for the unit: x; nothing was written");
    // opened is false here as in notOpened, so hadThread is what tells the two apart: without a
    // thread the single form keeps the "download to virtual:0 failed:" prefix.
    noThread.hadThread = false;
    noThread.opened = false;
    auto refused = Result(UnitOutcome::Refused, 4, "virtual:0 (1d79:0120) is a legacy device");
    // Only the single form mentions the device passed over, after the reason and a semicolon; the
    // several form is expected to leave it out.
    refused.passedOver = "virtual:1: no permission";
    // This reason shows up in neither expected sentence: with partialImage left unset, both are
    // built from the signal's name and say that nothing was written.
    auto stoppedBefore = Result(UnitOutcome::Stopped, 130, "stopped before the unit could be opened");
    stoppedBefore.signal = StopCause{"SIGINT", 130};
    auto stoppedDuring = Result(UnitOutcome::Stopped, 143, "stopped after data report 41");
    stoppedDuring.signal = StopCause{"SIGTERM", 143};
    // partialImage selects the warning about missing valid firmware, and stoppedAtPercent appears
    // in it as "2.05 %". The reason follows in parentheses in the single form only.
    stoppedDuring.partialImage = true;
    stoppedDuring.stoppedAtPercent = 2.05;
    // The outcome is Done but the exit code is 4, and the word expected is "failed"; the ok case
    // has the same outcome with exit code 0. A unit's word therefore can't be taken from the
    // outcome alone.
    auto violation = Result(UnitOutcome::Done, 4, "");
    violation.virtualViolation = true;
    violation.virtualDevice = VirtualVerdict{false, 0, 1, false, "1 violation: a pause of 3 ms", {}};
    // Also Done without being ok: the download itself worked, so both forms say so before giving
    // the error of the file that was not saved.
    auto notSaved = Result(UnitOutcome::Done, 5, "");
    notSaved.simulateOutError = "out.bin: cannot write: No space left on device";

    // single is the sentence expected when UnitFailure's second argument is true, several when it
    // is false. The word has one value for both, as ResultWord sees only the result.
    struct Case {
        const char* name;
        UnitResult result;
        const char* single;
        const char* several;
        const char* word;
    };
    const Case cases[] = {
        {"ok", Result(UnitOutcome::Done, 0, ""), "", "", "ok"},
        {"failed", failed, "download to virtual:0 failed: writing data report 4 of 2048 failed",
         "download to virtual:0 failed: writing data report 4 of 2048 failed", "failed"},
        {"not opened", notOpened, "no permission to open virtual:0",
         "download to virtual:0 failed: no permission to open virtual:0", "failed"},
        {"not opened, no reason", notOpenedNoReason,
         "no supported device found (looked for 0e8f:310d, 1d79:0120, 1d79:1338, 7545:1369)",
         "download to virtual:0 failed: unknown error", "failed"},
        {"no thread", noThread,
         "download to virtual:0 failed: cannot start a thread for the unit: x; nothing was written",
         "download to virtual:0 failed: cannot start a thread for the unit: x; nothing was written", "failed"},
        {"refused", refused,
         "virtual:0 (1d79:0120) is a legacy device; a device probed before it was passed over: virtual:1: no "
         "permission",
         "virtual:0 (1d79:0120) is a legacy device", "refused"},
        {"stopped before", stoppedBefore,
         "stopped by SIGINT before the download began; nothing was written to a device",
         "download to virtual:0 stopped by SIGINT before it began; nothing was written", "stopped"},
        {"stopped during", stoppedDuring,
         "download to virtual:0 stopped by SIGTERM at 2.05 %: the device holds a partial image and no valid "
         "firmware; download again before using it (stopped after data report 41)",
         "download to virtual:0 stopped by SIGTERM at 2.05 %: the device holds a partial image and no valid "
         "firmware; download again before using it",
         "stopped"},
        {"protocol violation", violation, "the virtual device saw a protocol violation: 1 violation: a pause of 3 ms",
         "the virtual device virtual:0 saw a protocol violation: 1 violation: a pause of 3 ms", "failed"},
        {"received image not saved", notSaved,
         "the download succeeded, but what the virtual device received was not saved: out.bin: cannot write: No "
         "space left on device",
         "the download succeeded, but what the virtual device received was not saved: out.bin: cannot write: No "
         "space left on device",
         "failed"},
    };
    // The serial is set to show that failure sentences name a unit by its path: S1 appears in none
    // of the expected texts.
    const auto device = Device("virtual:0", "S1");
    for (const Case& c : cases) {
        // Both kinds of words must give the same text because no other language is set during this
        // test; the last test, which does set one, goes back to "C" for this reason.
        for (const Words words : {Words::User, Words::English}) {
            EXPECT_EQ(UnitFailure(words, true, device, c.result), c.single) << c.name;
            EXPECT_EQ(UnitFailure(words, false, device, c.result), c.several) << c.name;
        }
        EXPECT_STREQ(kq308::cli::ResultWord(c.result), c.word) << c.name;
    }
}

// The first argument again means a single download, whose sentence leaves the serial out. Seconds
// are printed with three decimals, so 20.6724 becomes 20.672.
TEST(Texts, SuccessNamesTheUnitAsItsRunDoes) {
    auto result = Result(UnitOutcome::Done, 0, "");
    result.seconds = 20.6724;
    EXPECT_EQ(kq308::cli::DownloadSuccessful(true, Device("/dev/hidraw3", "S\x1b"), result),
              "Download successful: 16384 bytes to /dev/hidraw3 in 20.672 s");
    // The serial's escape byte 0x1b must come out as the four visible characters \x1b, so that a
    // device's serial can't send control codes to the terminal.
    EXPECT_EQ(kq308::cli::DownloadSuccessful(false, Device("/dev/hidraw3", "S\x1b"), result),
              "Download successful: 16384 bytes to /dev/hidraw3 (serial S\\x1b) in 20.672 s");
    result.virtualDevice = VirtualVerdict{true, 0x1234, 0, true, "complete, checksum 1234", {}};
    EXPECT_EQ(kq308::cli::DownloadSuccessful(true, Device("virtual:0"), result),
              "Download successful: 16384 bytes to virtual:0 in 20.672 s (virtual device: complete, checksum 1234)");
}

TEST(Texts, RunEndsAndStops) {
    // One device has a serial and no location, the other a location and no serial, so the sentence
    // shows both values and the "-" that stands for an empty one.
    RunEnd noMatch{3,
                   0,
                   0,
                   RunEndReason::NoMatch,
                   {},
                   kq308::DeviceSelector{kq308::DeviceSelector::By::Serial, "Z"},
                   {Device("virtual:0", "A"), Device("virtual:1", "", false)}};
    // Has to come before the table below, which takes a copy of noMatch.
    noMatch.attached[1].info.location = "1-2";
    const std::pair<RunEnd, const char*> ends[] = {
        {RunEnd{}, ""},
        {RunEnd{3, 0, 0, RunEndReason::NoDevice, {}, {}, {}},
         "no supported device found (looked for 0e8f:310d, 1d79:0120, 1d79:1338, 7545:1369)"},
        {noMatch,
         "no supported device matches --serial Z; attached: virtual:0 (primary, serial A, location -); virtual:1 "
         "(legacy, serial -, location 1-2)"},
        {RunEnd{3, 0, 0, RunEndReason::NoMatch, {}, kq308::DeviceSelector{kq308::DeviceSelector::By::Path, "x"}, {}},
         "no supported device matches --device x; none is attached"},
        {RunEnd{5, 0, 0, RunEndReason::LogUnwritable, "l.jsonl: Permission denied", {}, {}},
         "cannot write the log l.jsonl: Permission denied"},
    };
    for (const auto& [end, sentence] : ends) {
        EXPECT_EQ(kq308::cli::RunEndSentence(Words::User, end), sentence);
        EXPECT_EQ(kq308::cli::RunEndSentence(Words::English, end), sentence);
    }

    const StopCause sigint{"SIGINT", 130};
    // The source of the units picks the wording: Selected speaks of one download, Present of
    // several, and Arriving adds that no new units are taken.
    EXPECT_EQ(kq308::cli::StopDeferred(sigint, UnitSource::Selected),
              "SIGINT: the download goes on, since stopping now would leave the device without valid firmware; a "
              "second Ctrl-C (or signal) stops it anyway");
    EXPECT_EQ(kq308::cli::StopDeferred(sigint, UnitSource::Present),
              "SIGINT: the downloads go on, since stopping now would leave the devices without valid firmware; a "
              "second Ctrl-C (or signal) stops them anyway");
    EXPECT_EQ(kq308::cli::StopDeferred(sigint, UnitSource::Arriving),
              "SIGINT: no new units are taken; the downloads in progress go on, since stopping now would leave those "
              "devices without valid firmware; a second Ctrl-C (or signal) stops them anyway");
    EXPECT_EQ(kq308::cli::RecordLost(Device("virtual:0"), "log: File too large"),
              "the log lost the record of virtual:0: log: File too large");
}

// What programs read (the JSON result's error, the log record's) stays English
// in any language; what people read follows it, the refusal's sentence too.
TEST(Texts, MachinesGetEnglishWhateverTheLanguage) {
    auto refused =
        Result(UnitOutcome::Refused, 6,
               "virtual:1 (1d79:1338) is a legacy device, which does not take this image; nothing was written");
    auto device = Device("virtual:1", "", false);
    // These ids match the ones written in the reason, so the user's sentence must hold 1d79:1338
    // whichever of the two it is built from.
    device.info.attributes = {0, 0x1D79, 0x1338, 0};
    // The lambda is called on the spot, which lets stopped be const although its signal is set
    // after construction.
    const auto stopped = [] {
        auto r = Result(UnitOutcome::Stopped, 130, "");
        r.signal = StopCause{"SIGINT", 130};
        return r;
    }();
    ASSERT_TRUE(kq308::i18n::SetLanguage("de"));
    // The sentences are made while German is on and compared only after the language is back to
    // "C", so the setting, which the whole process shares, does not reach other tests that expect
    // English.
    const std::string user = UnitFailure(Words::User, false, device, refused);
    const std::string userStop = kq308::cli::StoppedBeforeWriting(Words::User, StopCause{"SIGINT", 130});
    const std::string english = UnitFailure(Words::English, false, device, refused);
    const std::string englishStop = UnitFailure(Words::English, true, device, stopped);
    kq308::i18n::SetLanguage("C");
    EXPECT_EQ(english, refused.reason);
    EXPECT_EQ(englishStop, "stopped by SIGINT before the download began; nothing was written to a device");
    // The German wording is not fixed here: being different from the English is enough, and fails
    // if the translation is missing.
    EXPECT_NE(user, english);
    // The facts survive the translation.
    EXPECT_NE(user.find("virtual:1"), std::string::npos) << user;
    EXPECT_NE(user.find("1d79:1338"), std::string::npos) << user;
    EXPECT_NE(userStop.find("SIGINT"), std::string::npos) << userStop;
    EXPECT_NE(userStop, englishStop);
}

}  // namespace
