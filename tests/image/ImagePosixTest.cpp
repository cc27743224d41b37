// Image file faults that need Linux to provoke: a full file system, a read
// error after the file was opened, a device as the target of a save, saves by
// a user who may not do everything (run as root, the tests act as nobody).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <functional>
#include <vector>

#include "flash/Downloader.h"
#include "platform/FileIo.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TempDir.h"

namespace {

using kq308::kImageSize;
using kq308::test::ReadAll;
using kq308::test::TempDir;
using Bytes = std::vector<unsigned char>;

// A small tmpfs of its own, so the disk can be filled without harm.
class FullDisk : public ::testing::Test {
protected:
    // Mounting needs root rights, so without them the test is skipped and not failed. GTEST_SKIP
    // returns from SetUp and keeps the test body from running, but TearDown still runs; m_mounted
    // tells it whether there is anything to unmount.
    void SetUp() override {
        m_mount = m_dir.File("fs");
        std::filesystem::create_directory(m_mount);
        if (::mount("tmpfs", m_mount.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                         << "); run as root to test saving on a full file system";
        m_mounted = true;
    }
    void TearDown() override {
        // A lazy unmount detaches the file system even if something still uses it. TearDown runs
        // before the members are destroyed, so the mount is gone by the time m_dir is.
        if (m_mounted) ::umount2(m_mount.c_str(), MNT_DETACH);
    }
    // Takes every free block, so the next write fails with ENOSPC.
    void Fill() {
        int fd = ::open((m_mount + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        // A failed assertion leaves only Fill, not the test that called it.
        ASSERT_GE(fd, 0);
        char block[4096] = {};
        while (::write(fd, block, sizeof block) > 0) {
        }
        ::close(fd);
    }
    TempDir m_dir;
    std::string m_mount;
    bool m_mounted = false;
};

TEST_F(FullDisk, FailedSaveKeepsTheOldFile) {
    const std::string target = m_mount + "/firmware.bin";
    Bytes old(kImageSize);
    for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<unsigned char>(i * 13);
    CDownloader writer;
    ASSERT_EQ(writer.LoadBinFile(m_dir.Write("old.bin", old).c_str()), 1);
    ASSERT_EQ(writer.SaveBinFile(target.c_str()), 1);
    Fill();

    CDownloader d;  // all 0xFF: any change to the old file would show
    EXPECT_EQ(d.SaveBinFile(target.c_str()), 0);
    EXPECT_NE(d.GetLastError().find(target), std::string::npos) << d.GetLastError();
    EXPECT_NE(d.GetLastError().find(std::strerror(ENOSPC)), std::string::npos) << d.GetLastError();
    EXPECT_EQ(ReadAll(target), old);
    // Directory order is unspecified, hence the sort. The exact list proves that the failed save
    // left no temporary file on the full disk.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_mount))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "firmware.bin"}));
}

TEST_F(FullDisk, HardLinkedFileIsReservedBeforeItIsWritten) {
    // Written in place (a rename would cut the link); the reservation fails
    // on the full disk before any old byte changes.
    const std::string target = m_mount + "/firmware.bin";
    // With 4096-byte pages, 5000 bytes occupy two while the image needs four, so saving in place
    // has to allocate and hits the full disk.
    const Bytes old(5000, 0x5A);
    { std::ofstream(target, std::ios::binary).write(reinterpret_cast<const char*>(old.data()), old.size()); }
    std::filesystem::create_hard_link(target, m_mount + "/link.bin");
    Fill();
    CDownloader d;
    EXPECT_EQ(d.SaveBinFile(target.c_str()), 0);
    EXPECT_NE(d.GetLastError().find("cannot reserve 16384 bytes: " + std::string(std::strerror(ENOSPC))),
              std::string::npos)
        << d.GetLastError();
    EXPECT_EQ(ReadAll(target), old);
    EXPECT_EQ(ReadAll(m_mount + "/link.bin"), old);
}

// The user the saves run as: nobody when the tests run as root (root may open
// any file), else the tester.
constexpr uid_t kNobody = 65534;

// Saves the all-0xFF image to path in a child process as the user; returns the
// error text, empty when the save succeeded.
std::string SaveAs(uid_t uid, const std::string& path) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe failed";
    // Giving up root cannot be undone, so the save runs in a forked child and the tests keep their
    // rights. The child leaves through _exit, which runs no destructors and no exit handlers, so
    // it does not clean up what still belongs to the parent. Its error text comes back through the
    // pipe.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // Groups go first and the user last: once the user ID is no longer root's, the process may
        // not change its groups any more. When the tester is the user already, nothing needs
        // dropping.
        if (uid != ::geteuid() &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
            ::_exit(3);
        CDownloader d;
        std::string error = d.SaveBinFile(path.c_str()) ? "" : d.GetLastError();
        // The second save meets the file that the first one wrote, and must succeed as well. Its
        // failure is reported only if the first save gave no error, so a refusal keeps its
        // original text.
        if (!d.SaveBinFile(path.c_str()) && error.empty()) error = "second save failed";
        (void)!::write(pipeFds[1], error.data(), error.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string error;
    char buffer[512];
    // read returns 0 only when no write end is open any more, so the parent must have closed its
    // own copy before this loop, or it would wait forever.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) error.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Tells a child that was killed or could not change its user (exit code 3) from one whose save
    // was refused, which exits with 0 and sends text.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return error;
}

struct SaveCase {
    const char* name;
    bool needsRoot;                                                           // sets up files of another user
    std::function<std::string(const std::string& folder, uid_t user)> setUp;  // returns the target
    std::string refusal;                                                      // empty: the save succeeds
};

// The stream is a temporary and is closed at the end of its statement, so the content is written
// before owner and mode change. chmod sets the mode exactly, whatever the umask was. An empty
// result means the setup failed, and the test asserts against it.
std::string MakeFile(const std::string& path, uid_t owner, mode_t mode, const std::string& content = "old") {
    std::ofstream(path, std::ios::binary) << content;
    if (::chown(path.c_str(), owner, owner) != 0 || ::chmod(path.c_str(), mode) != 0) return "";
    return path;
}

std::string MakeFolder(const std::string& path, uid_t owner, mode_t mode) {
    std::filesystem::create_directory(path);
    if (::chown(path.c_str(), owner, owner) != 0 || ::chmod(path.c_str(), mode) != 0) return "";
    return path;
}

// A save never lets the user do more than a plain open would, and never turns
// the file into another one (owner, group, mode, other links).
TEST(SaveRights, SaveIsRefusedOrKeepsTheFileWhatItWas) {
    const bool root = ::geteuid() == 0;
    const uid_t user = root ? kNobody : ::geteuid();
    constexpr uid_t other = 0;
    const SaveCase cases[] = {
        {"read-only file of the user", false,
         [](const std::string& dir, uid_t u) { return MakeFile(MakeFolder(dir, u, 0755) + "/t.bin", u, 0444); },
         "t.bin: cannot open for writing: Permission denied"},
        {"someone else's file in a world-writable folder", true,
         [](const std::string& dir, uid_t) { return MakeFile(MakeFolder(dir, other, 0777) + "/t.bin", other, 0644); },
         "t.bin: cannot open for writing: Permission denied"},
        {"someone else's writable file in a world-writable folder", true,
         [](const std::string& dir, uid_t) { return MakeFile(MakeFolder(dir, other, 0777) + "/t.bin", other, 0666); },
         ""},
        {"the user's file in a folder that takes no new files", true,
         [](const std::string& dir, uid_t u) { return MakeFile(MakeFolder(dir, other, 0755) + "/t.bin", u, 0640); },
         ""},
        {"a file with another hard link", false,
         [](const std::string& dir, uid_t u) {
             // 20000 bytes are more than the image's 16384, so an in-place save that did not
             // shorten the file would leave a tail of x.
             std::string target = MakeFile(MakeFolder(dir, u, 0755) + "/t.bin", u, 0600, std::string(20000, 'x'));
             std::filesystem::create_hard_link(target, dir + "/other-link.bin");
             return target;
         },
         ""},
        {"a symbolic link to a missing file", false,
         [](const std::string& dir, uid_t u) {
             std::filesystem::create_symlink("missing.bin", MakeFolder(dir, u, 0755) + "/t.bin");
             return dir + "/t.bin";
         },
         "t.bin: cannot write: it is a symbolic link to a missing file; not writing through it"},
        {"a name of 250 characters", false,
         [](const std::string& dir, uid_t u) {
             // 246 + 4 = 250 characters; Linux file systems commonly allow 255, so a temporary
             // name made by adding more than five characters to it could not be created.
             return MakeFile(MakeFolder(dir, u, 0755) + "/" + std::string(246, 'n') + ".bin", u, 0644);
         },
         ""},
    };
    TempDir top;
    // The child may run as nobody, who must be able to pass through this folder to reach the
    // cases.
    ASSERT_EQ(::chmod(top.Path().c_str(), 0755), 0);
    int index = 0;
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue;
        const std::string dir = top.File("case" + std::to_string(index++));
        const std::string target = c.setUp(dir, user);
        ASSERT_FALSE(target.empty());
        struct stat before {};
        // lstat looks at the link itself; stat would fail on the link to a missing file.
        ASSERT_EQ(::lstat(target.c_str(), &before), 0);
        std::vector<std::string> namesBefore;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) namesBefore.push_back(entry.path().string());
        const Bytes oldContent = ReadAll(target);

        const std::string error = SaveAs(user, target);
        if (c.refusal.empty()) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(ReadAll(target), Bytes(kImageSize, 0xFF));
            struct stat after {};
            ASSERT_EQ(::stat(target.c_str(), &after), 0);
            // A new file renamed over the target would belong to the saving user and have one
            // link, so owner and link count reveal a replacement where the file had to be written
            // in place.
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_nlink, before.st_nlink);
            if (before.st_nlink > 1) {
                EXPECT_EQ(ReadAll(dir + "/other-link.bin"), Bytes(kImageSize, 0xFF));
            }
        } else {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            EXPECT_EQ(ReadAll(target), oldContent);
        }
        // The same names as before mean that no temporary file stays behind, whether the save
        // succeeded or was refused.
        std::vector<std::string> namesAfter;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) namesAfter.push_back(entry.path().string());
        std::sort(namesBefore.begin(), namesBefore.end());
        std::sort(namesAfter.begin(), namesAfter.end());
        EXPECT_EQ(namesAfter, namesBefore);
    }
}

TEST(SaveTarget, SameFileUnderAnyName) {
    TempDir dir;
    const std::string file = dir.Write("fw.bin", "x");
    const std::string copy = dir.Write("copy.bin", "x");
    std::filesystem::create_symlink(file, dir.File("link.bin"));
    std::filesystem::create_hard_link(file, dir.File("hard.bin"));
    std::filesystem::create_directory(dir.File("sub"));
    struct Case {
        std::string other;
        bool same;
    };
    const Case cases[] = {
        {file, true},  {dir.File("sub/../fw.bin"), true}, {dir.File("link.bin"), true}, {dir.File("hard.bin"), true},
        {copy, false}, {dir.File("missing.bin"), false},  {dir.Path().string(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kq308::IsSameFile(file.c_str(), c.other.c_str()), c.same) << c.other;
        EXPECT_EQ(kq308::IsSameFile(c.other.c_str(), file.c_str()), c.same) << c.other;
    }
    // Streams are read and written without destroying anything.
    EXPECT_FALSE(kq308::IsSameFile("/dev/null", "/dev/null"));
}

TEST(ReadError, LoadAfterOpenFailsWithoutTouchingTheImage) {
    // /proc/self/mem opens, and reading its first page fails with EIO.
    TempDir dir;
    CDownloader d;
    ASSERT_EQ(d.LoadBinFile(dir.Write("in.bin", Bytes{0xAB}).c_str()), 1);
    // Both loaders have the same signature, so one loop runs them through a member pointer. The
    // image holds 0xAB from the load before, which a failed read has to leave in place.
    for (auto load : {&CDownloader::LoadBinFile, &CDownloader::LoadHexFile}) {
        EXPECT_EQ((d.*load)("/proc/self/mem"), 0);
        EXPECT_EQ(d.GetChecksum(), 0x00AB);
        EXPECT_EQ(d.IsFileLoaded(), 1);
        EXPECT_NE(d.GetLastError().find("/proc/self/mem: cannot read"), std::string::npos) << d.GetLastError();
    }
}

TEST(SaveTarget, DeviceIsWrittenNotReplaced) {
    CDownloader d;
    ASSERT_EQ(d.SaveBinFile("/dev/null"), 1);
    struct stat st {};
    // Replacing the target by renaming a new file over it would leave a regular file here; root
    // has the rights to do that.
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(SaveTarget, ReplacedFileKeepsItsModeAndLinkTargetIsWritten) {
    TempDir dir;
    const std::string target = dir.Write("t.bin", "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string link = dir.File("link.bin");
    std::filesystem::create_symlink(target, link);
    CDownloader d;
    ASSERT_EQ(d.SaveBinFile(link.c_str()), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadAll(target), Bytes(kImageSize, 0xFF));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(RawLoad, EndlessDeviceIsNotReadToItsEnd) {
    CDownloader d;
    ASSERT_EQ(d.LoadBinFile("/dev/zero"), 1);
    // Only the first 16384 zeros count, so the sum is 0. The test asks just for some ignored
    // bytes, because an endless device has no total to compare with.
    EXPECT_EQ(d.GetChecksum(), 0);
    EXPECT_GT(d.GetIgnoredByteCount(), 0u);
}

}  // namespace
