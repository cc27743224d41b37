// kq308 convert against srec_cat and objcopy, as whole processes, on a HEX file
// of a full 16 KB image; then the stress case: a 48 MB file of valid records
// that rewrite the image again and again (throughput and peak memory), and a
// large file of blank lines without end (refused at the size limit, memory
// stays bounded).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Sample {
    double ms;     // wall time, spawn to exit
    double cpuMs;  // the child's user + system time
    long peakKb;
    int status;
};

double Ms(const timeval& t) {
    return t.tv_sec * 1000.0 + t.tv_usec / 1000.0;
}

// Runs args as a child process (output discarded): wall time, CPU time and
// the child's own peak RSS.
Sample RunProcess(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    struct rusage usage {};
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        status = 127 << 8;
    else
        wait4(pid, &status, 0, &usage);
    auto stop = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    return {std::chrono::duration<double, std::milli>(stop - start).count(), Ms(usage.ru_utime) + Ms(usage.ru_stime),
            usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string Record(unsigned address, const unsigned char* data, unsigned n) {
    static const char* digits = "0123456789ABCDEF";
    unsigned char head[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(address >> 8),
                             static_cast<unsigned char>(address), 0};
    unsigned sum = 0;
    std::string out = ":";
    auto put = [&](unsigned char b) {
        sum += b;
        out += digits[b >> 4];
        out += digits[b & 15];
    };
    for (unsigned char b : head) put(b);
    for (unsigned i = 0; i < n; ++i) put(data[i]);
    unsigned char check = static_cast<unsigned char>(-sum);
    out += digits[check >> 4];
    out += digits[check & 15];
    return out + "\n";
}

bool Same(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(fa), {}, std::istreambuf_iterator<char>(fb), {});
}

}  // namespace

int main(int argc, char** argv) {
    std::string kq308 = KQ308_PATH;
    std::string sample = KQ308_SAMPLE;
    int reps = 41;
    long stressMb = 48, blankMb = 1024;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        if (key == "--kq308")
            kq308 = argv[i + 1];
        else if (key == "--reps")
            reps = std::atoi(argv[i + 1]);
        else if (key == "--stress-mb")
            stressMb = std::atol(argv[i + 1]);
        else if (key == "--blank-mb")
            blankMb = std::atol(argv[i + 1]);
    }
    // Outputs on a tmpfs: the comparison is about converting, not about the
    // disk. kq308 also flushes its output to the disk (fsync) before it
    // renames it into place, which the peers do not; one extra row shows that.
    const auto disk = std::filesystem::temp_directory_path() / ("kq308-bench-" + std::to_string(getpid()));
    const auto dir = access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm") / disk.filename() : disk;
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(disk);
    const std::string out = (dir / "out.bin").string();

    std::printf("input: %s (%ju bytes)\n\n", sample.c_str(), std::filesystem::file_size(sample));
    struct Tool {
        const char* name;
        std::vector<std::string> args;
        std::vector<double> ms;
        std::vector<double> cpu;
    };
    std::vector<Tool> tools = {
        {"kq308 convert", {kq308, "convert", sample, out}, {}, {}},
        {"kq308 checksum", {kq308, "checksum", sample}, {}, {}},
        {"kq308 to disk", {kq308, "convert", sample, (disk / "out.bin").string()}, {}, {}},
        {"srec_cat", {"srec_cat", sample, "-intel", "-fill", "0xFF", "0", "0x4000", "-o", out, "-binary"}, {}, {}},
        {"objcopy", {"objcopy", "-I", "ihex", "-O", "binary", "--gap-fill", "0xff", sample, out}, {}, {}},
        {"true (floor)", {"true"}, {}, {}},
    };
    std::string reference;
    for (auto& tool : tools) {  // warm-up, and all three must agree
        Sample s = RunProcess(tool.args);
        if (s.status != 0) {
            std::fprintf(stderr, "%s failed (exit %d)\n", tool.name, s.status);
            return 1;
        }
        const std::string copy = (dir / (std::string(tool.name) + ".bin")).string();
        if (tool.args.size() < 2 || tool.args[1] == "checksum" || tool.args.back() != out) continue;
        std::filesystem::copy_file(out, copy, std::filesystem::copy_options::overwrite_existing);
        if (reference.empty())
            reference = copy;
        else if (!Same(reference, copy)) {
            std::fprintf(stderr, "%s gives a different image\n", tool.name);
            return 1;
        }
    }
    for (int r = 0; r < reps; ++r) {
        for (auto& tool : tools) {
            Sample sample = RunProcess(tool.args);
            tool.ms.push_back(sample.ms);
            tool.cpu.push_back(sample.cpuMs);
        }
    }
    const double ours = Median(tools[0].ms);
    const double oursCpu = Median(tools[0].cpu);
    std::printf("%d runs each, interleaved; output on %s; medians\n", reps, dir.parent_path().c_str());
    std::printf("%-16s %9s %16s %9s %16s\n", "whole process", "wall ms", "/ kq308 convert", "CPU ms",
                "/ kq308 convert");
    for (auto& tool : tools)
        std::printf("%-16s %9.2f %16.2f %9.2f %16.2f\n", tool.name, Median(tool.ms), Median(tool.ms) / ours,
                    Median(tool.cpu), Median(tool.cpu) / oursCpu);

    // Stress: records that rewrite the whole image again and again.
    const std::string stress = (dir / "stress.hex").string();
    {
        std::ofstream file(stress, std::ios::binary);
        unsigned char data[16];
        unsigned long long written = 0, seed = 1;
        for (unsigned pass = 0; written < static_cast<unsigned long long>(stressMb) << 20; ++pass) {
            std::string chunk;
            for (unsigned address = 0; address < 0x4000; address += 16) {
                for (auto& b : data)
                    b = static_cast<unsigned char>((seed = seed * 6364136223846793005ull + pass) >> 56);
                chunk += Record(address, data, 16);
            }
            file << chunk;
            written += chunk.size();
        }
        file << ":00000001FF\n";
    }
    const double mb = static_cast<double>(std::filesystem::file_size(stress)) / (1 << 20);
    std::vector<double> times;
    long peak = 0;
    RunProcess({kq308, "convert", stress, out});  // into the page cache
    for (int r = 0; r < 5; ++r) {
        Sample s = RunProcess({kq308, "convert", stress, out});
        if (s.status != 0) {
            std::fprintf(stderr, "kq308 convert failed on the stress file\n");
            return 1;
        }
        times.push_back(s.ms);
        peak = std::max(peak, s.peakKb);
    }
    std::printf("\nstress: %.1f MB of valid records, image rewritten %.0f times\n", mb, mb * (1 << 20) / 45000);
    std::printf("kq308 convert    %10.1f ms  %8.0f MB/s  peak RSS %.1f MB  (median of 5)\n", Median(times),
                mb / (Median(times) / 1000), peak / 1024.0);
    std::filesystem::remove(stress);

    if (blankMb > 0) {
        // Blank lines are the one thing besides records that a HEX file may
        // hold: so many are refused at the size limit (exit 1), in little time.
        const std::string blanks = (dir / "blanks.hex").string();
        {
            std::ofstream file(blanks, std::ios::binary);
            std::string line(1 << 20, ' ');
            line.back() = '\n';
            for (long i = 0; i < blankMb; ++i) file << line;
            const unsigned char data[4] = {1, 2, 3, 4};
            file << Record(0, data, 4) << ":00000001FF\n";
        }
        Sample s = RunProcess({kq308, "convert", blanks, out});
        std::printf("blanks: %ld MB of blank lines: %.1f ms, peak RSS %.1f MB, exit %d%s\n", blankMb, s.ms,
                    s.peakKb / 1024.0, s.status, s.status == 1 ? " (refused at the size limit)" : "");
        std::filesystem::remove(blanks);
    }
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(disk);
    return 0;
}
