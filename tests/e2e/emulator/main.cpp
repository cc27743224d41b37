// uhid_emulator: presents virtual HID devices to the kernel through /dev/uhid,
// runs the program under test against them, and judges what each device
// received. One invocation is one scenario; it prints its findings and ends
// with "RESULT <scenario> PASS" (exit 0) or "... FAIL" (exit 1).
//
//   uhid_emulator --scenario NAME
//       [--device name=N,ids=VVVV:PPPP,report=8|64|keyboard,expect=image|prefix|refused|never|nothing|any
//                 [,unplug=REPORTS|closed][,mode=OCTAL[,grant-ms=MS]][,serial=S][,phys=P]]...
//                                                      created in order, each before the next;
//                                                      serial (uniq) defaults to the name, phys to
//                                                      e2e/NAME, and serial= gives none;
//                                                      unplug=closed: once the command closed it;
//                                                      a device plugged while the command runs
//                                                      gets its mode grant-ms (0) after its node
//                                                      appeared, as udev's rules give access
//       [--destroy NAME]...                            removed at that point of the order
//       [--while-running]                              the --device and --destroy steps after it
//                                                      happen while the command runs, each once
//                                                      every unit plugged so far is dealt with
//                                                      (closed again after its opening, or gone)
//                                                      and --replug-ms (250) later
//       [--station-log LOG]                            judge the command's station log against
//                                                      what each device received
//       [--image EXPECTED.bin] [--exit CODE] [--says TEXT]... [--lacks TEXT]... [--timeout SECONDS]
//       [--uid UID] [--tolerance-us US] [--replug-ms MS]
//       -- COMMAND [ARGS...]

#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/linux/UeventMonitor.h"
#include "tests/e2e/emulator/ChildProcess.h"
#include "tests/e2e/emulator/DeviceVerdict.h"
#include "tests/e2e/emulator/PlugSchedule.h"
#include "tests/e2e/emulator/ReportDescriptors.h"
#include "tests/e2e/emulator/StationLog.h"
#include "tests/e2e/emulator/UhidDevice.h"

using namespace std::chrono_literals;

namespace e2e {
namespace {

// One --device option, parsed. Its index in Options::devices is the number by which steps,
// UhidDevice objects and grants refer to the device.
struct DeviceSetup {
    DeviceConfig config;
    // Kept as text, since it is a byte count or "keyboard": DescriptorForKind makes the descriptor
    // from it and Judge the report length.
    std::string report = "8";
    Expectation expectation = Expectation::Any;
    std::size_t unplugAfter = 0;  // 0: never
    int mode = -1;                // -1: as the kernel made the node
    std::chrono::milliseconds grant{0};
    bool unplugWhenClosed = false;
};

// One plug or unplug in command-line order. Steps with whileRunning set are left to the
// PlugSchedule; SetUpDevices takes the others before the command starts.
struct Step {
    bool create;
    std::size_t device;
    bool whileRunning;
};

struct Options {
    std::string scenario = "scenario";
    std::vector<DeviceSetup> devices;
    std::vector<Step> steps;
    std::string imagePath;
    int expectedExit = 0;
    std::vector<std::string> says;
    std::vector<std::string> lacks;
    double timeoutSeconds = 60;
    int uid = -1;
    // No slack by default: in a one-CPU guest this real-time process reads
    // each report before the writer's write() returns, so the writer's pause
    // starts after the arrival stamp and no observed gap can be shorter than
    // the pause actually taken.
    std::chrono::nanoseconds tolerance = 0ns;
    // No person replugs a unit faster: USB enumeration alone takes longer.
    std::chrono::milliseconds replug = 250ms;
    // State of the parser: set once --while-running is read and copied into each step after it.
    bool whileRunning = false;
    std::string stationLog;
    std::vector<std::string> command;
};

// Exit code 2 keeps a bad command line apart from a failed scenario, which gives 1.
[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr, "uhid_emulator: %s\n", why.c_str());
    std::exit(2);
}

// Sees only the devices parsed so far, so --destroy must follow the --device it names. Of two
// devices with the same name it finds the first.
std::size_t FindDevice(const Options& options, const std::string& name) {
    for (std::size_t i = 0; i < options.devices.size(); ++i) {
        if (options.devices[i].config.name == name) return i;
    }
    Usage("no device named " + name);
}

DeviceSetup ParseDevice(const std::string& text) {
    DeviceSetup setup;
    // Tells "serial=", which asks for a device without a serial, from an option that was left out
    // and defaults to the name.
    bool serialGiven = false;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        const auto eq = item.find('=');
        if (eq == std::string::npos) Usage("device option without '=': " + item);
        // Split at the first '=', so a value may hold more of them: "phys=a=b" gives the key phys
        // and the value "a=b". A comma cannot be part of a value, as it ends the item.
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        if (key == "name") {
            setup.config.name = value;
        } else if (key == "ids") {
            unsigned vendor = 0, product = 0;
            if (std::sscanf(value.c_str(), "%4x:%4x", &vendor, &product) != 2) Usage("bad ids: " + value);
            setup.config.vendor = static_cast<std::uint16_t>(vendor);
            setup.config.product = static_cast<std::uint16_t>(product);
        } else if (key == "report") {
            setup.report = value;
        } else if (key == "expect") {
            static const std::pair<const char*, Expectation> kinds[] = {
                {"image", Expectation::Image}, {"prefix", Expectation::Prefix},   {"refused", Expectation::Refused},
                {"never", Expectation::Never}, {"nothing", Expectation::Nothing}, {"any", Expectation::Any}};
            auto it = std::find_if(std::begin(kinds), std::end(kinds), [&](auto& k) { return value == k.first; });
            if (it == std::end(kinds)) Usage("bad expectation: " + value);
            setup.expectation = it->second;
        } else if (key == "unplug" && value == "closed") {
            // Must be tested before the numeric form, which would read "closed" as 0 and refuse
            // it.
            setup.unplugWhenClosed = true;
        } else if (key == "unplug") {
            setup.unplugAfter = std::strtoul(value.c_str(), nullptr, 10);
            // 0 is refused because it stands for no unplug; text without a leading number reads as
            // 0 as well.
            if (!setup.unplugAfter) Usage("bad unplug: " + value);
        } else if (key == "serial") {
            setup.config.serial = value;
            serialGiven = true;
        } else if (key == "phys") {
            setup.config.phys = value;
        } else if (key == "grant-ms") {
            setup.grant = std::chrono::milliseconds{std::strtol(value.c_str(), nullptr, 10)};
        } else if (key == "mode") {
            // Octal, with or without a leading zero: "600" and "0600" both give owner read and
            // write.
            setup.mode = static_cast<int>(std::strtol(value.c_str(), nullptr, 8));
        } else {
            Usage("unknown device option: " + key);
        }
    }
    // The defaults are filled in after the loop because name may come after other keys.
    if (!serialGiven) setup.config.serial = setup.config.name;
    // An empty "phys=" gets the default too, since sysfs is searched by this string and it has to
    // tell the devices apart.
    if (setup.config.phys.empty()) setup.config.phys = "e2e/" + setup.config.name;
    setup.config.descriptor = DescriptorForKind(setup.report);
    if (setup.config.name.empty() || setup.config.descriptor.empty())
        Usage("device needs a name and a known report: " + text);
    return setup;
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so it may be called only once per option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--") {
            // Everything after the first "--" belongs to the command, even when it looks like an
            // option of this program.
            o.command.assign(argv + i + 1, argv + argc);
            break;
        } else if (arg == "--scenario") {
            o.scenario = value();
        } else if (arg == "--device") {
            o.devices.push_back(ParseDevice(value()));
            // The step is stamped with the flag as it stands now, so the place of --while-running
            // among the options decides which steps wait for the command.
            o.steps.push_back({true, o.devices.size() - 1, o.whileRunning});
        } else if (arg == "--destroy") {
            o.steps.push_back({false, FindDevice(o, value()), o.whileRunning});
        } else if (arg == "--while-running") {
            o.whileRunning = true;
        } else if (arg == "--station-log") {
            o.stationLog = value();
        } else if (arg == "--replug-ms") {
            o.replug = std::chrono::milliseconds{std::atol(value().c_str())};
        } else if (arg == "--image") {
            o.imagePath = value();
        } else if (arg == "--exit") {
            o.expectedExit = std::atoi(value().c_str());
        } else if (arg == "--says") {
            o.says.push_back(value());
        } else if (arg == "--lacks") {
            o.lacks.push_back(value());
        } else if (arg == "--timeout") {
            o.timeoutSeconds = std::atof(value().c_str());
        } else if (arg == "--uid") {
            o.uid = std::atoi(value().c_str());
        } else if (arg == "--tolerance-us") {
            o.tolerance = std::chrono::microseconds{std::atol(value().c_str())};
        } else {
            Usage("unknown option " + arg);
        }
    }
    if (o.command.empty()) Usage("no command after --");
    return o;
}

// The unsigned char parameter matters: std::tolower is undefined for negative values, which bytes
// above 127 can be where char is signed.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

double Seconds(std::chrono::nanoseconds value) {
    return static_cast<double>(value.count()) / 1e9;
}

// Runs one scenario: load the image, create the devices, run the command, judge, print the result.
// It works in a single thread, and Pump is where events are served; whatever has to wait passes
// Pump a condition, so that devices and child are looked after meanwhile. OnDeviceEvent takes the
// unplugs that depend on a device's own traffic, while PlugSchedule takes those listed after
// --while-running. The steps must keep this order, since each uses what the one before has left in
// the members.
class Scenario {
public:
    explicit Scenario(Options options) : m_Options(std::move(options)) {
        // One object per setup in the same order, so index d means the same device in both lists.
        // The kernel learns of a device only when Create is called.
        for (const auto& setup : m_Options.devices) m_Devices.push_back(std::make_unique<UhidDevice>(setup.config));
    }

    int Run() {
        std::printf("== scenario %s\n", m_Options.scenario.c_str());
        // When the setup fails there is nothing to judge: the command is not run, and the scenario
        // still ends with its RESULT line.
        if (!LoadImage() || !SetUpDevices()) return Finish(false);
        // Prompt wakeups keep arrival times close to the writes; the child
        // must not inherit the real-time class.
        sched_param param{};
        param.sched_priority = 50;
        if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0) {
            std::printf("note: no real-time priority (%s)\n", std::strerror(errno));
        }
        // The devices are judged after the command, and even when it failed.
        const bool ran = RunCommand();
        const bool judged = Judge();
        return Finish(ran && judged);
    }

private:
    bool LoadImage() {
        // Without --image the expected image stays empty, which will do for expectations that do
        // not compare bytes.
        if (m_Options.imagePath.empty()) return true;
        std::ifstream file(m_Options.imagePath, std::ios::binary);
        m_Image.assign(std::istreambuf_iterator<char>(file), {});
        // A file that cannot be opened reads as 0 bytes and is caught here too.
        if (m_Image.size() != 16384) {
            std::printf("FAIL expected image %s is %zu bytes, not 16384\n", m_Options.imagePath.c_str(),
                        m_Image.size());
            return false;
        }
        return true;
    }

    // Serves every device's events until done() or the deadline. done() is
    // also asked every `recheck`, for conditions that no event announces
    // (a hidraw node appearing in sysfs).
    bool Pump(std::chrono::nanoseconds timeout, const std::function<bool()>& done,
              std::chrono::milliseconds recheck = 1000ms) {
        const auto deadline = MonotonicNow() + timeout;
        // done() is asked before the time is looked at, so a condition that already holds succeeds
        // whatever the timeout. It may also do work, as the one in RunCommand does.
        while (!done()) {
            const auto left = deadline - MonotonicNow();
            if (left <= 0ns) return false;
            // Built anew each round, because done() can plug a device and the child can close its
            // output or exit between two rounds.
            std::vector<pollfd> fds;
            std::vector<std::size_t> owners;
            for (std::size_t d = 0; d < m_Devices.size(); ++d) {
                // Skips devices that have not been created yet. An unplugged device keeps its
                // descriptor and is still served, so its last events are recorded.
                if (m_Devices[d]->Fd() < 0) continue;
                fds.push_back({m_Devices[d]->Fd(), POLLIN, 0});
                owners.push_back(d);
            }
            const std::size_t deviceFds = fds.size();
            // The child's descriptors come after the devices', and deviceFds marks the border
            // between them for the two loops below.
            if (m_Child && m_Child->OutputFd() >= 0) fds.push_back({m_Child->OutputFd(), POLLIN, 0});
            if (m_Child && !m_Child->Exited()) fds.push_back({m_Child->ExitFd(), POLLIN, 0});
            // The added millisecond rounds up: with 0.4 ms left poll waits 1 ms, where 0 would
            // make the loop spin until the deadline. With 250.4 ms left and a recheck of 1000 ms
            // it waits 251 ms.
            const int waitMs = static_cast<int>(std::min<long>(recheck.count(), left.count() / 1000000 + 1));
            // A signal only cuts the wait short: revents are still 0, so the round serves nothing
            // and starts again.
            if (poll(fds.data(), fds.size(), waitMs) < 0 && errno != EINTR) return false;
            for (std::size_t i = 0; i < deviceFds; ++i) {
                // Takes one event per device and round. If more are queued, the next poll returns
                // at once, so no device holds up the others.
                if (fds[i].revents & POLLIN) OnDeviceEvent(owners[i]);
            }
            for (std::size_t i = deviceFds; i < fds.size(); ++i) {
                // Tests for any flag, not just POLLIN, because the end of a pipe can be reported
                // as a hang-up without data.
                if (!fds[i].revents) continue;
                if (fds[i].fd == m_Child->OutputFd())
                    m_Child->ReadOutput();
                else
                    m_Child->Reap();
            }
        }
        return true;
    }

    // Checks the unplug conditions straight after each event, before another is read, so that the
    // device goes at the exact report or close asked for.
    void OnDeviceEvent(std::size_t d) {
        auto& device = *m_Devices[d];
        const std::size_t before = device.Outputs().size();
        device.HandleEvent();
        const auto& setup = m_Options.devices[d];
        // The test for an opening is needed because 0 closes and 0 opens also balance, which would
        // unplug the device at its first event, before the program had touched it.
        if (setup.unplugWhenClosed && device.IsCreated() && !device.Opens().empty() &&
            device.Closes().size() >= device.Opens().size()) {
            // Done with by the program: the station's operator takes it away.
            device.Destroy();
            std::printf("unplugged %s once closed after %zu reports\n", setup.config.name.c_str(),
                        device.Outputs().size());
        }
        // The comparison with the earlier count lets only an event that brought a report trigger
        // this. With unplug=100 the device goes when its 100th report is recorded, and the command
        // report counts as one of them.
        if (setup.unplugAfter && device.IsCreated() && device.Outputs().size() != before &&
            device.Outputs().size() == setup.unplugAfter) {
            // Taken before Destroy, so that the printed duration covers the removal itself.
            m_UnplugTime = MonotonicNow();
            device.Destroy();
            std::printf("unplugged %s after report %zu (UHID_DESTROY took %.3f ms)\n", setup.config.name.c_str(),
                        setup.unplugAfter, static_cast<double>((MonotonicNow() - m_UnplugTime).count()) / 1e6);
        }
    }

    bool SetUpDevices() {
        // kq308's own change monitor must notice each hidraw node come and go.
        std::string monitorError;
        // Created before the first device, so that it is already listening when the first node
        // appears.
        auto monitor = kq308::CreateKernelUeventMonitor(monitorError);
        if (!monitor) {
            std::printf("FAIL the kernel uevent monitor: %s\n", monitorError.c_str());
            return false;
        }
        bool noticed = false;
        // Keeps a change once seen until noticed is cleared for the next step. The zero wait
        // returns at once, which leaves the waiting to Pump, where the devices are served.
        auto notice = [&] {
            noticed = noticed || monitor->WaitForChange(0ms) == kq308::IHidChangeMonitor::Wake::Changed;
            return noticed;
        };
        for (const auto& step : m_Options.steps) {
            if (step.whileRunning) continue;
            auto& device = *m_Devices[step.device];
            const auto& name = device.Config().name;
            noticed = false;
            if (step.create) {
                std::string error;
                if (!device.Create(error)) {
                    std::printf("FAIL %s: %s\n", name.c_str(), error.c_str());
                    return false;
                }
                // Waiting inside Pump is required, not just convenient: UHID_START arrives as an
                // event, and requests the kernel makes during its probe need an answer. The 5 ms
                // recheck is for the node, which no descriptor announces.
                if (!Pump(
                        10s, [&] { return device.Started() && device.FindHidraw(); }, 5ms)) {
                    std::printf("FAIL %s: no hidraw node within 10 s\n", name.c_str());
                    return false;
                }
            } else {
                device.Destroy();
                if (!Pump(
                        10s, [&] { return device.HidrawGone(); }, 5ms)) {
                    std::printf("FAIL %s: still present 10 s after UHID_DESTROY\n", name.c_str());
                    return false;
                }
            }
            // The uevent is queued before the node can be seen; the deadline
            // only ends the wait for one that never comes, as above.
            if (!Pump(10s, notice, 5ms)) {
                std::printf("FAIL %s: the change monitor did not notice its hidraw node %s\n", name.c_str(),
                            step.create ? "appear" : "go");
                return false;
            }
        }
        for (std::size_t d = 0; d < m_Devices.size(); ++d) {
            auto& device = *m_Devices[d];
            // Leaves out devices that a step has removed again and those that are plugged only
            // while the command runs.
            if (!device.IsCreated()) continue;
            const std::string node = "/dev/" + device.HidrawName();
            if (m_Options.devices[d].mode >= 0 && !SetMode(d)) return false;
            struct stat st {};
            stat(node.c_str(), &st);
            std::printf(
                "device %-8s %-9s %04x:%04x report %-8s mode %03o, serial \"%s\", phys \"%s\", "
                "%zu opens before the command\n",
                device.Config().name.c_str(), device.HidrawName().c_str(), device.Config().vendor,
                device.Config().product, m_Options.devices[d].report.c_str(), st.st_mode & 0777,
                device.Config().serial.c_str(), device.Config().phys.c_str(), device.Opens().size());
        }
        return true;
    }

    bool SetMode(std::size_t d) {
        const std::string node = "/dev/" + m_Devices[d]->HidrawName();
        // With root as owner and group, the last octal digit decides for a user who is neither:
        // 0660 keeps that user out, 0666 lets them in.
        if (chown(node.c_str(), 0, 0) == 0 && chmod(node.c_str(), static_cast<mode_t>(m_Options.devices[d].mode)) == 0)
            return true;
        std::printf("FAIL cannot set the mode of %s: %s\n", node.c_str(), std::strerror(errno));
        return false;
    }

    // Devices plugged while the command runs get their mode once their node
    // has been there for grant-ms. False when a mode could not be set.
    bool GrantAccess() {
        bool ok = true;
        for (std::size_t d = 0; d < m_Devices.size(); ++d) {
            const auto& setup = m_Options.devices[d];
            // The name is filled in by FindHidraw, which PlugSchedule calls while it waits for a
            // plug. Until then there is no node whose mode could be set.
            if (setup.mode < 0 || m_Granted[d].done || !m_Devices[d]->IsCreated() || m_Devices[d]->HidrawName().empty())
                continue;
            const auto now = MonotonicNow();
            // Zero means not seen yet. The wait counts from the first call that finds the name,
            // which can be a few milliseconds after the node appeared.
            if (!m_Granted[d].seen.count()) m_Granted[d].seen = now;
            // With grant-ms=300 and a node seen at 5.000 s, a call at 5.298 s passes over the
            // device and one at 5.303 s sets the mode.
            if (now - m_Granted[d].seen < setup.grant) continue;
            // Marked before the attempt, so a failure is printed once and not at every recheck.
            // SetMode stands first in the next line so that an earlier failure does not keep this
            // device from getting its mode.
            m_Granted[d].done = true;
            ok = SetMode(d) && ok;
            std::printf("mode %03o on %s %.3f s after its node appeared\n", setup.mode,
                        m_Devices[d]->HidrawName().c_str(), Seconds(now - m_Granted[d].seen));
        }
        return ok;
    }

    bool RunCommand() {
        std::string line;
        for (const auto& arg : m_Options.command) line += (line.empty() ? "" : " ") + arg;
        std::printf("run  %s%s\n", line.c_str(),
                    m_Options.uid >= 0 ? (" as uid " + std::to_string(m_Options.uid)).c_str() : "");
        std::fflush(stdout);
        // Removes what an earlier run left, whose lines would otherwise be judged with this one's.
        // It is no error when there is no such file.
        if (!m_Options.stationLog.empty()) std::remove(m_Options.stationLog.c_str());
        std::vector<PlugStep> during;
        for (const auto& step : m_Options.steps) {
            if (step.whileRunning) during.push_back({step.create, step.device});
        }
        // Those present now had their mode set with them.
        for (const auto& device : m_Devices) m_Granted.push_back({{}, device->IsCreated()});
        // Without steps to take during the run there is no schedule, and Pump can recheck once a
        // second.
        if (!during.empty()) {
            m_Schedule = std::make_unique<PlugSchedule>(
                during, m_Devices, [this](std::size_t d) { return DealtWith(d); }, m_Options.replug);
        }
        m_Child = std::make_unique<ChildProcess>();
        std::string error;
        // Stamped before the start, so the printed run time includes launching the command.
        m_StartTime = MonotonicNow();
        if (!m_Child->Start(m_Options.command, m_Options.uid, error)) {
            std::printf("FAIL %s\n", error.c_str());
            return false;
        }
        const auto timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(m_Options.timeoutSeconds));
        bool ok = true;
        // Serves as the condition for Pump and does the periodic work as well. Advance comes first
        // because it finds the node names GrantAccess needs. Exit alone does not end the wait:
        // output still in the pipe has to be read before it is searched.
        const auto whileRunning = [&] {
            if (m_Schedule) {
                m_Schedule->Advance();
                // The call stands before ok so that it still runs after an earlier failure.
                ok = GrantAccess() && ok;
            }
            return m_Child->Exited() && m_Child->OutputClosed();
        };
        // The short recheck is for the schedule: neither a node in sysfs nor the end of the replug
        // time wakes poll.
        if (!Pump(timeout, whileRunning, m_Schedule ? 5ms : 1000ms)) {
            m_Child->Kill();
            // The kill still has to be reaped, which happens in Pump through the child's exit
            // descriptor; the devices go on being served meanwhile.
            Pump(5s, [&] { return m_Child->Exited(); });
            std::printf("FAIL the command did not end within %.0f s; killed\n", m_Options.timeoutSeconds);
            ok = false;
        }
        // Late closes still count as this run's.
        Pump(300ms, [] { return false; });
        std::printf("exit %d (expected %d) after %.3f s\n", m_Child->ExitCode(), m_Options.expectedExit,
                    Seconds(m_Child->ExitTime() - m_StartTime));
        PrintOutput(m_Child->Output());
        // A failed expectation only clears ok, so the remaining checks are still made and printed.
        if (m_Child->ExitCode() != m_Options.expectedExit) {
            std::printf("FAIL exit code %d, expected %d\n", m_Child->ExitCode(), m_Options.expectedExit);
            ok = false;
        }
        // Upper and lower case are ignored on both sides for --says and --lacks alike.
        const std::string output = Lower(m_Child->Output());
        for (const auto& text : m_Options.says) {
            const bool found = output.find(Lower(text)) != std::string::npos;
            std::printf("%s output %s \"%s\"\n", found ? "ok  " : "FAIL", found ? "names" : "lacks", text.c_str());
            ok = ok && found;
        }
        for (const auto& text : m_Options.lacks) {
            const bool found = output.find(Lower(text)) != std::string::npos;
            std::printf("%s output %s \"%s\"\n", found ? "FAIL" : "ok  ", found ? "names" : "lacks", text.c_str());
            ok = ok && !found;
        }
        // Steps still open when the command ends mean that the scenario did not test what it
        // describes, so it fails even if the devices look right.
        if (m_Schedule && (m_Schedule->Failed() || m_Schedule->Remaining())) {
            std::printf("FAIL %zu plug steps not taken while the command ran\n", m_Schedule->Remaining());
            ok = false;
        }
        // Shown, not judged: a shared machine's load decides the time. That the
        // program stopped at the first failed report, its output says; a hang,
        // the scenario's timeout catches. A unit plugged after the unplug gave
        // the command more to do.
        if (m_UnplugTime.count() && (!m_Schedule || m_UnplugTime > m_Schedule->LastPlug()))
            std::printf("     ended %.3f s after the unplug\n", Seconds(m_Child->ExitTime() - m_UnplugTime));
        return ok;
    }

    static void PrintOutput(const std::string& output) {
        std::vector<std::string> lines;
        std::stringstream stream(output);
        for (std::string line; std::getline(stream, line);) {
            // Progress bars redraw with carriage returns; the last state counts.
            const auto cr = line.find_last_of('\r', line.size() >= 2 ? line.size() - 2 : 0);
            // The search for a carriage return leaves out the line's last character, so one at the
            // very end does not count: of "10%", "50%" and "100%", each followed by a carriage
            // return, "100%" is shown and not an empty line.
            lines.push_back(cr == std::string::npos ? line : line.substr(cr + 1));
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Long output is shown as its first 10 and last 15 lines. Of 40 lines, 0 to 9 are
            // printed, then a note about 15 lines, then i jumps to 25 and 25 to 39 follow. Up to
            // 30 lines are shown whole.
            if (lines.size() > 30 && i == 10) {
                std::printf("   | ... %zu lines ...\n", lines.size() - 25);
                i = lines.size() - 15;
            }
            std::printf("   | %s\n", lines[i].c_str());
        }
    }

    // Judges each device on its own and then the station log, if one was named. A failure does not
    // end the loop, so all findings of a run are printed together.
    bool Judge() {
        bool ok = true;
        for (std::size_t d = 0; d < m_Devices.size(); ++d) {
            const auto& device = *m_Devices[d];
            const auto& setup = m_Options.devices[d];
            std::printf("device %s (%s): %zu opens, %zu closes, %zu reports, %d other requests\n",
                        setup.config.name.c_str(), device.HidrawName().c_str(), device.Opens().size(),
                        device.Closes().size(), device.Outputs().size(), device.OtherRequests());
            // The line of counts above has been printed by now, and that is all such a device
            // gets.
            if (setup.expectation == Expectation::Any) continue;
            // The report-id byte is added here: report=8 gives 9 and report=64 gives 65.
            const std::size_t reportLength = std::strtoul(setup.report.c_str(), nullptr, 10) + 1;
            const auto judgement = JudgeDevice(device, setup.expectation, reportLength, m_Image, m_Options.tolerance);
            for (const auto& line : judgement.lines) std::printf("   %s\n", line.c_str());
            ok = ok && judgement.passed;
        }
        if (!m_Options.stationLog.empty()) {
            // Passes on all devices, whatever they expect; JudgeStationLog picks those that need a
            // line.
            std::vector<LoggedDevice> logged;
            for (std::size_t d = 0; d < m_Devices.size(); ++d) {
                const auto& setup = m_Options.devices[d];
                logged.push_back(
                    {m_Devices[d].get(), setup.expectation, std::strtoul(setup.report.c_str(), nullptr, 10) + 1});
            }
            std::printf("station log %s:\n", m_Options.stationLog.c_str());
            const auto judgement = JudgeStationLog(m_Options.stationLog, logged, m_Image, m_Options.command);
            for (const auto& line : judgement.lines) std::printf("   %s\n", line.c_str());
            ok = ok && judgement.passed;
        }
        return ok;
    }

    // The command is done with device d for as long as it stays plugged.
    bool DealtWith(std::size_t d) const {
        const auto& device = *m_Devices[d];
        const auto expectation = m_Options.devices[d].expectation;
        if (expectation == Expectation::Never || expectation == Expectation::Nothing || expectation == Expectation::Any)
            return true;
        return !device.Opens().empty() && device.Closes().size() >= device.Opens().size();
    }

    // Prints the RESULT line as the last output and turns the verdict into the exit code.
    int Finish(bool passed) {
        std::printf("RESULT %s %s\n", m_Options.scenario.c_str(), passed ? "PASS" : "FAIL");
        std::fflush(stdout);
        return passed ? 0 : 1;
    }

    Options m_Options;
    // Declared before m_Schedule, which keeps a reference to this vector, so that the schedule is
    // destroyed first.
    std::vector<std::unique_ptr<UhidDevice>> m_Devices;
    std::vector<std::uint8_t> m_Image;
    std::unique_ptr<ChildProcess> m_Child;
    std::unique_ptr<PlugSchedule> m_Schedule;
    // Progress of one device towards its mode: seen is 0 until its node is found, and done keeps
    // the mode from being set twice. Devices present before the command start with done set.
    struct Grant {
        std::chrono::nanoseconds seen{0};
        bool done = false;
    };
    std::vector<Grant> m_Granted;
    std::chrono::nanoseconds m_StartTime{0};
    // Set by an unplug after a number of reports, not by unplug=closed or a --destroy step; 0
    // means there was none. With several such unplugs the latest counts.
    std::chrono::nanoseconds m_UnplugTime{0};
};

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) {
    // Must come before anything is printed. Line by line, even into a pipe or file, the findings
    // made before a hang or a crash have already been written.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    e2e::Scenario scenario(e2e::ParseOptions(argc, argv));
    return scenario.Run();
}
