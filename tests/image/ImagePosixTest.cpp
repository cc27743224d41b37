// Image file faults that need Linux to provoke: a full file system, a read
// error after the file was opened, a device as the target of a save.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "image/Downloader.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TempDir.h"

namespace {

using kq308::kImageSize;
using kq308::test::CTempDir;
using kq308::test::ReadAll;
using Bytes = std::vector<unsigned char>;

// A small tmpfs of its own, so the disk can be filled without harm.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        m_mount = m_dir.File("fs");
        std::filesystem::create_directory(m_mount);
        if (::mount("tmpfs", m_mount.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                         << "); run as root to test saving on a full file system";
        m_mounted = true;
    }
    void TearDown() override {
        if (m_mounted) ::umount2(m_mount.c_str(), MNT_DETACH);
    }
    // Takes every free block, so the next write fails with ENOSPC.
    void Fill() {
        int fd = ::open((m_mount + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        char block[4096] = {};
        while (::write(fd, block, sizeof block) > 0) {
        }
        ::close(fd);
    }
    CTempDir m_dir;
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
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_mount))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "firmware.bin"}));
}

TEST(ReadError, LoadAfterOpenFailsWithoutTouchingTheImage) {
    // /proc/self/mem opens, and reading its first page fails with EIO.
    CTempDir dir;
    CDownloader d;
    ASSERT_EQ(d.LoadBinFile(dir.Write("in.bin", Bytes{0xAB}).c_str()), 1);
    for (auto load : {&CDownloader::LoadBinFile, &CDownloader::LoadHexFile}) {
        EXPECT_EQ((d.*load)("/proc/self/mem"), 0);
        EXPECT_EQ(d.GetChecksum(), 0x00AB);
        EXPECT_EQ(d.IsFileLoaded(), 1);
        EXPECT_NE(d.GetLastError().find("/proc/self/mem: cannot read"), std::string::npos)
            << d.GetLastError();
    }
}

TEST(SaveTarget, DeviceIsWrittenNotReplaced) {
    CDownloader d;
    ASSERT_EQ(d.SaveBinFile("/dev/null"), 1);
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(SaveTarget, ReplacedFileKeepsItsModeAndLinkTargetIsWritten) {
    CTempDir dir;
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
    EXPECT_EQ(d.GetChecksum(), 0);
    EXPECT_GT(d.GetIgnoredByteCount(), 0u);
}

}  // namespace
