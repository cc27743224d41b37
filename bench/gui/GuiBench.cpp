// The dialog's responsiveness, measured on the real program's path:
//   gui_bench startup [RUNS]  time from process start (spawn) to the main
//                             dialog shown and exposed, over RUNS fresh processes
//   gui_bench stall           a full download to the virtual device with real
//                             pacing (about 21 s) while an event-loop latency
//                             probe measures the UI thread's longest stall
// Targets: first window under 150 ms; no stall over 30 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/KQ308UpdaterDlg.h"
#include "device/Sleeper.h"
#include "ui/TestHooks.h"
#include "ui/qt/QtWindow.h"

// Handed to posix_spawn, so each child inherits settings such as GUI_BENCH_PHASES.
extern char** environ;

namespace {

// Stamps from parent and child are subtracted from each other. That works because the steady clock
// on Linux is the system-wide monotonic clock, not one per process.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The child: the program's own start (application object, AfxWinMain), which
// reports the moment its dialog is on screen and then ends.
class BenchApp : public CWinApp {
public:
    // Returning FALSE ends the program with the dialog, without entering a main message loop.
    BOOL InitInstance() override {
        // The phase stamps go to stderr because the parent parses stdout, which must carry just
        // the final number.
        if (std::getenv("GUI_BENCH_PHASES")) std::fprintf(stderr, "toolkit up %lld\n", static_cast<long long>(NowNs()));
        CKQ308UpdaterDlg dlg;
        m_pMainWnd = &dlg;
        // Must be set before DoModal, which does not return until the dialog has ended.
        ui::test::SetDialogShownObserver([&](CDialog& shown) {
            if (std::getenv("GUI_BENCH_PHASES")) std::fprintf(stderr, "shown %lld\n", static_cast<long long>(NowNs()));
            QWidget* widget = ui::qtbackend::WidgetOf(&shown);
            auto* poll = new QTimer(widget);
            // A shown dialog may not be on screen yet: its native window can still be missing or
            // not exposed. Polling goes on until both hold, and the timer is stopped first so that
            // one stamp is printed.
            QObject::connect(poll, &QTimer::timeout, [&shown, widget, poll] {
                if (!widget->windowHandle() || !widget->windowHandle()->isExposed()) return;
                poll->stop();
                std::printf("%lld\n", static_cast<long long>(NowNs()));
                std::fflush(stdout);
                shown.EndDialog(IDCANCEL);
            });
            // A zero interval fires on each pass of the event loop, so no polling period is added
            // to the measured time.
            poll->start(0);
        });
        dlg.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }
};

int StartupChild(int argc, char** argv) {
    if (std::getenv("GUI_BENCH_PHASES")) std::fprintf(stderr, "main %lld\n", static_cast<long long>(NowNs()));
    BenchApp app;
    return AfxWinMain(argc, argv);
}

int Startup(const char* self, int runs) {
    std::vector<double> ms, cpu;
    for (int i = 0; i < runs; ++i) {
        // The child's stdout becomes the write end of this pipe, which brings its time stamp back
        // to the parent.
        int fds[2];
        if (::pipe(fds) != 0) return 1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        char arg0[] = "gui_bench";
        char arg1[] = "startup-child";
        char* args[] = {arg0, arg1, nullptr};
        pid_t pid = 0;
        // Taken after the arguments are ready and just before the spawn, so process creation and
        // library loading are part of the result.
        const std::int64_t start = NowNs();
        if (posix_spawn(&pid, self, &actions, nullptr, args, environ) != 0) return 1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string out;
        char buffer[64];
        // Reads until end of file, which comes only when every write end is closed. The parent has
        // therefore closed its own copy above; otherwise this loop would never finish.
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<std::size_t>(n));
        ::close(fds[0]);
        int status = 0;
        // wait4 reaps the child and gives the usage of that one process, not a running sum over
        // all runs.
        struct rusage usage {};
        ::wait4(pid, &status, 0, &usage);
        cpu.push_back((usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                      (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
        // No output means that the child ended before its dialog was exposed, so the run has no
        // time to record.
        if (out.empty()) {
            std::fprintf(stderr, "run %d: the child showed no window (status %d)\n", i, status);
            return 1;
        }
        // The child's stamp less the parent's start, in ms: a difference of 120,000,000 ns is
        // stored as 120.
        ms.push_back(static_cast<double>(std::stoll(out) - start) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    // CPU time of the whole child (start to exit) shows what a busy machine adds to the wall time.
    std::printf(
        "first window shown: median %.1f ms, min %.1f ms, max %.1f ms over %d runs (target < 150 ms); "
        "child CPU time median %.1f ms\n",
        ms[ms.size() / 2], ms.front(), ms.back(), runs, cpu[cpu.size() / 2]);
    // The median decides, so a single slow start does not fail the run: of 15 sorted times it is
    // element 7. A missed target gives 3, a failed run 1.
    return ms[ms.size() / 2] < 150.0 ? 0 : 3;
}

// Runs the dialog in this process, so AfxWinInit and AfxWinTerm are called by hand around it.
int Stall(int argc, char** argv) {
    CWinApp app("KQ308Updater");
    AfxWinInit(argc, argv);
    if (!std::getenv("KQ308_VIRTUAL_DEVICE")) {
        std::fprintf(stderr, "set KQ308_VIRTUAL_DEVICE=primary\n");
        return 2;
    }
    const std::string image = "/tmp/kq308-gui-bench.bin";
    {
        // The inner scope closes the file, so all 16384 bytes are written out before the dialog
        // loads it.
        std::ofstream out(image, std::ios::binary);
        for (int i = 0; i < 16384; ++i) out.put(static_cast<char>(i * 13));
    }
    // The two responders answer the dialogs in place of a user. The job waits in its closing
    // message box before it clears its running flag, so an unanswered box would keep the bench
    // from ending.
    ui::test::SetFileDialogResponder([&](const ui::test::FileDialogRequest&, CString& path) {
        path = image;
        return true;
    });
    // Each message replaces the one before, so the job's last message is the one judged.
    std::string result;
    ui::test::SetMessageBoxResponder([&](const ui::test::MessageBoxRequest& request) {
        result = request.text;
        return IDOK;
    });

    // The probe: a thread posts a stamped call to the UI thread every 2 ms;
    // the UI thread notes how late each one runs. Phase 0 is the idle dialog
    // (the machine's own scheduling noise), phase 1 the download.
    std::atomic<bool> probing{false};
    std::atomic<int> phase{0};
    std::vector<double> late[2];  // ms; written on the UI thread only
    std::thread probe;
    CKQ308UpdaterDlg dlg;
    app.m_pMainWnd = &dlg;
    QElapsedTimer transfer;
    ui::test::SetDialogShownObserver([&](CDialog&) {
        // The image is loaded before probing starts, which keeps the load out of the idle
        // baseline.
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BUTTON_OPENBIN, BN_CLICKED), 0);
        probing = true;
        probe = std::thread([&] {
            while (probing) {
                const std::int64_t posted = NowNs();
                // The phase is fixed when the call is posted, so a call posted while idle counts
                // as idle even if it runs after the download began.
                const int p = phase.load();
                // The queued call runs in the UI thread's event loop, so its delay is the time
                // that thread was busy. Only that thread appends to late, hence no lock.
                QMetaObject::invokeMethod(
                    QApplication::instance(),
                    [&late, posted, p] { late[p].push_back(static_cast<double>(NowNs() - posted) / 1e6); },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        // Five seconds of idle dialog come first, at most about 2500 probes, as the baseline.
        QTimer::singleShot(5000, ui::qtbackend::WidgetOf(&dlg), [&] {
            // Set before the click, so a stall caused by the click's own handling counts towards
            // the download.
            phase = 1;
            transfer.start();
            dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            auto* poll = new QTimer(ui::qtbackend::WidgetOf(&dlg));
            // OnOK starts the job but leaves the dialog open, so the bench waits for the running
            // flag to clear and closes it itself. If no thread could be started, the flag is
            // already clear and the empty result fails the run.
            QObject::connect(poll, &QTimer::timeout, [&, poll] {
                if (dlg.IsDownloadRunning()) return;
                poll->stop();
                probing = false;
                dlg.EndDialog(IDOK);
            });
            poll->start(50);
        });
    });
    dlg.DoModal();
    // Repeated for a dialog that ended some other way, since join would otherwise wait forever.
    // The thread uses locals by reference and must be finished before they go.
    probing = false;
    if (probe.joinable()) probe.join();
    // Runs the probe calls still queued while late exists and before it is sorted.
    QCoreApplication::processEvents();
    app.m_pMainWnd = nullptr;
    std::remove(image.c_str());
    double worstMs = 0;
    for (int p = 0; p < 2; ++p) {
        std::vector<double>& v = late[p];
        if (v.empty()) continue;
        std::sort(v.begin(), v.end());
        // The quantile's index is q times the count, cut down to a whole number: 0.999 of 10,500
        // probes is element 10,489. The min keeps it inside the vector.
        const auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))]; };
        const long over = static_cast<long>(std::count_if(v.begin(), v.end(), [](double x) { return x > 30.0; }));
        std::printf("%s: %zu probes, latency p50 %.2f ms, p99 %.2f ms, p99.9 %.2f ms, max %.2f ms, %ld over 30 ms\n",
                    p == 0 ? "idle dialog (baseline)" : "during the download", v.size(), at(0.5), at(0.99), at(0.999),
                    v.back(), over);
        // Only the download phase is held to the target; the baseline is printed to compare it
        // with.
        if (p == 1) worstMs = v.back();
    }
    std::printf("download: %s in %.1f s; longest UI-thread stall during it %.2f ms (target <= 30 ms)\n", result.c_str(),
                static_cast<double>(transfer.elapsed()) / 1000.0, worstMs);
    AfxWinTerm();
    // The text comes from Tr, so this check needs the program to run in English.
    return result == "Download successful!" && worstMs <= 30.0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "startup-child") return StartupChild(argc, argv);
    // The child is this same executable, started again in the startup-child mode.
    if (mode == "startup") return Startup("/proc/self/exe", argc > 2 ? std::atoi(argv[2]) : 15);
    if (mode == "stall") return Stall(argc, argv);
    std::fprintf(stderr, "usage: gui_bench startup [RUNS] | stall\n");
    return 2;
}
