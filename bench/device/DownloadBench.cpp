// A full download to the virtual device with the system sleeper: wall time
// against the protocol's floor (20.672 s of pauses plus the time spent in
// writes), the excess of every pause, and the CPU time used.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "device/HidBackend.h"
#include "device/Sleeper.h"
#include "device/virtual/VirtualHidBackend.h"
#include "flash/Downloader.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times every write of the backend it wraps.
class TimedBackend final : public kq308::IHidBackend {
public:
    // Only a reference to the wrapped backend is kept, so that backend must outlive this object.
    explicit TimedBackend(kq308::IHidBackend& inner) : m_Inner(inner) {}
    kq308::HidEnumStatus Describe(std::uint32_t index, kq308::HidInterfaceInfo& info) override {
        return m_Inner.Describe(index, info);
    }
    // A connection is wrapped before it is handed out, so writes made through it add to writeTime.
    // When the inner backend opens nothing, null is passed on with whatever it put in error.
    std::unique_ptr<kq308::IHidConnection> Open(const std::string& path, std::string& error) override {
        auto inner = m_Inner.Open(path, error);
        if (!inner) return nullptr;
        return std::make_unique<Connection>(std::move(inner), writeTime);
    }
    // One total for all connections opened here. They hold it by reference, so this backend must
    // stay alive as long as they do.
    Clock::duration writeTime{};

private:
    class Connection final : public kq308::IHidConnection {
    public:
        Connection(std::unique_ptr<kq308::IHidConnection> inner, Clock::duration& total)
            : m_Inner(std::move(inner)), m_Total(total) {}
        // The time of a failed write counts too. Read and SetOutputReport are forwarded untimed,
        // so what they cost shows up as time above the floor.
        bool Write(const std::uint8_t* data, std::size_t length, std::string& error) override {
            const auto start = Clock::now();
            const bool ok = m_Inner->Write(data, length, error);
            m_Total += Clock::now() - start;
            return ok;
        }
        long Read(std::uint8_t* buffer, std::size_t length, std::string& error) override {
            return m_Inner->Read(buffer, length, error);
        }
        bool SetOutputReport(const std::uint8_t* data, std::size_t length) override {
            return m_Inner->SetOutputReport(data, length);
        }

    private:
        std::unique_ptr<kq308::IHidConnection> m_Inner;
        Clock::duration& m_Total;
    };
    kq308::IHidBackend& m_Inner;
};

// Measures how much longer than asked each pause of the system sleeper took.
class MeasuringSleeper final : public kq308::ISleeper {
public:
    // Records elapsed time minus the time asked for: a 10 ms pause that took 10.06 ms adds 60 us.
    // A pause that ended early would give a negative value, which main looks for through the
    // shortest excess.
    void Pause(unsigned milliseconds) override {
        const auto start = Clock::now();
        kq308::SystemSleeper().Pause(milliseconds);
        // The clock is read before push_back runs, so growing the vector does not lengthen the
        // excess being stored.
        excess.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start - std::chrono::milliseconds(milliseconds))
                .count());
    }
    std::vector<double> excess;  // microseconds
};

// User plus system time of the whole process, all threads included. Only the difference between
// two calls is meaningful for a single step.
double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The machine's own wake-up latency: bare absolute 10 ms sleeps with the
// least timer slack, so the sleeper's excess can be read against it.
double BaselineMeanExcessMicros(int count) {
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        timespec deadline{};
        ::clock_gettime(CLOCK_MONOTONIC, &deadline);
        // tv_nsec must stay below one second or the sleep is rejected, hence the carry:
        // 995,000,000 + 10,000,000 becomes one more second and 5,000,000 ns.
        deadline.tv_nsec += 10000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        // A signal can end the sleep early with a nonzero result. As the deadline is absolute,
        // sleeping again does not push the wake-up later.
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
        }
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative when the second has turned over: a deadline at 5 s
        // 999,950,000 ns and a wake-up at 6 s 10,000 ns give 1,000,000 - 999,940 = 60 us.
        sum += static_cast<double>(now.tv_sec - deadline.tv_sec) * 1e6 +
               static_cast<double>(now.tv_nsec - deadline.tv_nsec) / 1e3;
    }
    ::prctl(PR_SET_TIMERSLACK, 0UL, 0, 0, 0);  // 0: back to the thread's default
    return sum / count;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string deviceList = argc > 1 ? argv[1] : "primary";
    std::string error;
    auto virtualBackend = kq308::CreateVirtualHidBackend(deviceList, error);
    if (!virtualBackend) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // Locals go in reverse order, so the downloader is destroyed before the sleeper and the
    // backend it was given.
    TimedBackend backend(*virtualBackend);
    MeasuringSleeper sleeper;
    CDownloader downloader(backend, sleeper);
    downloader.DetectDevice();
    if (!downloader.IsDeviceOpen() || !downloader.IsPrimaryDevice()) {
        std::fprintf(stderr, "no virtual primary device in \"%s\"\n", deviceList.c_str());
        return 2;
    }

    // Taken after detection, so the CPU and wall figures cover Download alone.
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    const int result = downloader.Download();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    const double writes = std::chrono::duration<double>(backend.writeTime).count();
    // The floor moves with the measured writes: 0.010 s of writes makes it 20.682 s, and the 1.003
    // limit then allows about 62 ms on top.
    const double floor = 20.672 + writes;
    const kq308::ProtocolModel model = virtualBackend->Model(0);

    const auto& e = sleeper.excess;
    double sum = 0;
    for (double x : e) sum += x;
    const double shortest = *std::min_element(e.begin(), e.end());
    const double longest = *std::max_element(e.begin(), e.end());
    // The percentiles are read by index from a sorted copy: with 1000 pauses the median is element
    // 500 and p99 element 990.
    std::vector<double> sorted = e;
    std::sort(sorted.begin(), sorted.end());

    std::printf("download result          %d (%s)\n", result, model.Summary().c_str());
    std::printf("wall time                %.4f s\n", wall);
    std::printf("floor (pauses + writes)  %.4f s (writes %.4f s)\n", floor, writes);
    std::printf("ratio                    %.5f (target <= 1.003)\n", wall / floor);
    std::printf("pauses                   %zu\n", e.size());
    std::printf("pause excess             shortest %.1f us, mean %.1f us, median %.1f us, p99 %.1f us, max %.1f us\n",
                shortest, sum / static_cast<double>(e.size()), sorted[sorted.size() / 2],
                sorted[sorted.size() * 99 / 100], longest);
    std::printf("CPU time                 %.4f s (target < 0.2 s)\n", cpu);
    // The baseline runs only now, so its 3 s of sleeps and its changed timer slack leave the
    // figures above alone.
    std::printf("machine wake-up latency  mean %.1f us over 300 bare 10 ms sleeps (a floor for the pause excess)\n",
                BaselineMeanExcessMicros(300));
    // Speed alone is not enough: the device model must have passed and no pause may have been cut
    // short. The exit code is 1 for a missed target and 2 when the setup failed.
    const bool met = result == 1 && model.Passed() && shortest >= 0 && wall / floor <= 1.003 && cpu < 0.2;
    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    return met ? 0 : 1;
}
