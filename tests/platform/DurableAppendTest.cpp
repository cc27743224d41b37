// The durable append of log records: a record is whole or absent, also when
// the disk fills or the file size limit is reached half-way through it, and a
// log that is no file on disk (a FIFO without a reader) is refused at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/FileIo.h"
#include "platform/posix/DurableAppend.h"
#include "tests/support/TempDir.h"

namespace {

using kq308::test::TempDir;

std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string kOld = "{\"record\":1}\n{\"record\":2}\n";
const std::string kRecord = "{\"record\":3,\"error\":\"" + std::string(5000, 'x') + "\"}\n";

// The file size limit stops a write part-way (then EFBIG) or at once. It is
// set in a child process, which reports what it found through its exit code.
TEST(DurableAppend, RecordCutByTheFileSizeLimitIsTakenBackWhole) {
    struct Case {
        const char* name;
        rlim_t limit;  // bytes the file may grow to
    };
    const Case cases[] = {
        {"part of the record fits", kOld.size() + 100},
        {"nothing of it fits", kOld.size()},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string log = dir.Write("log.jsonl", kOld);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.limit, c.limit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
            std::string error;
            if (kq308::AppendDurably(log.c_str(), kRecord, error)) ::_exit(11);
            if (error.find(std::strerror(EFBIG)) == std::string::npos) ::_exit(12);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.name << " (10: no limit, 11: reported success, 12: wrong reason)";
        EXPECT_EQ(Content(log), kOld) << c.name;
        // The next record follows the last whole one.
        std::string error;
        ASSERT_TRUE(kq308::AppendDurably(log.c_str(), "{\"record\":4}\n", error)) << error;
        EXPECT_EQ(Content(log), kOld + "{\"record\":4}\n") << c.name;
    }
}

// A small tmpfs filled up: the record's first bytes fill the log's last page,
// the rest meets ENOSPC.
TEST(DurableAppend, RecordCutByAFullDiskIsTakenBackWhole) {
    TempDir dir;
    const std::string mount = dir.File("fs");
    std::filesystem::create_directory(mount);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); run as root";
    const std::string log = mount + "/log.jsonl";
    std::string error;
    ASSERT_TRUE(kq308::AppendDurably(log.c_str(), kOld, error)) << error;
    const int filler = ::open((mount + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(filler, 0);
    char block[4096] = {};
    while (::write(filler, block, sizeof block) > 0) {
    }
    ::close(filler);

    EXPECT_FALSE(kq308::AppendDurably(log.c_str(), kRecord, error));
    EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
    EXPECT_EQ(Content(log), kOld);
    ::umount2(mount.c_str(), MNT_DETACH);
}

// open() for writing blocks on a FIFO until a reader comes; a log must never
// hang the program there (a hang fails the test by its time limit).
TEST(DurableAppend, LogThatIsNoFileOnDiskIsRefusedWithoutBlocking) {
    TempDir dir;
    const std::string fifo = dir.File("log.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/null"), dir.Path().string()}) {
        std::string error;
        EXPECT_FALSE(kq308::AppendDurably(path.c_str(), "{}\n", error)) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

// A record starts on a line of its own, whatever the last writer left.
TEST(DurableAppend, RecordStartsOnALineOfItsOwn) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "{\"r\":1}\n"},
        {"{\"r\":0}\n", "{\"r\":0}\n{\"r\":1}\n"},
        {"{\"torn\":", "{\"torn\":\n{\"r\":1}\n"},
    };
    for (const auto& [before, after] : cases) {
        TempDir dir;
        const std::string log = dir.Write("log.jsonl", before);
        std::string error;
        ASSERT_TRUE(kq308::AppendDurably(log.c_str(), "{\"r\":1}\n", error)) << error;
        EXPECT_EQ(Content(log), after) << before;
    }
}

// What a failing sync meets: the other writer's record (if any) is appended
// before the sync fails, while the lock is checked to be held.
std::string g_syncLog;
bool g_otherWrites = false;
bool g_lockHeld = false;
int FailingSync(int) {
    const int other = ::open(g_syncLog.c_str(), O_WRONLY | O_APPEND);
    g_lockHeld = ::flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (g_otherWrites) (void)!::write(other, "{\"other\":1}\n", 12);
    ::close(other);
    errno = EIO;
    return -1;
}

// A failed sync takes our record back only while nothing followed it; a
// record another program appended after ours stays, and the loss is told.
TEST(DurableAppend, FailedSyncCutsBackOnlyItsOwnRecord) {
    struct Case {
        bool otherWrites;
        std::string content;
        bool leftTold;
    };
    const Case cases[] = {
        {false, kOld, false},
        {true, kOld + kRecord + "{\"other\":1}\n", true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        g_syncLog = dir.Write("log.jsonl", kOld);
        g_otherWrites = c.otherWrites;
        g_lockHeld = false;
        std::string error;
        EXPECT_FALSE(kq308::AppendDurably(g_syncLog.c_str(), kRecord, error, FailingSync));
        EXPECT_TRUE(g_lockHeld) << "another of our writers could have appended meanwhile";
        EXPECT_NE(error.find(std::strerror(EIO)), std::string::npos) << error;
        EXPECT_EQ(error.find("left in the log") != std::string::npos, c.leftTold) << error;
        EXPECT_EQ(Content(g_syncLog), c.content) << c.otherWrites;
    }
}

}  // namespace
