// Image files on Windows: a file that another program holds open is not
// loaded (no sharing); a save refuses what a plain open for writing refuses,
// keeps a hard-linked file one file, and fits any valid name.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/Sleeper.h"
#include "device/virtual/VirtualHidBackend.h"
#include "flash/Downloader.h"
#include "platform/FileIo.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TempDir.h"

namespace {

// These tests put real files into states that Windows treats specially, such as open handles, a
// read-only attribute, hard links and a path of maximum length, then check what CDownloader and
// the file functions return and which bytes are on disk. The other program is played by a second
// handle in this process, which works because sharing is checked for each handle and not for each
// process. Each test has its own temporary directory, so counting its entries also shows whether a
// save left anything behind. The sleeper here returns at once, so a downloader given it does not
// wait.
class NoSleep final : public kq308::ISleeper {
public:
    void Pause(unsigned) override {}
};

// One way of holding the file: access and share go straight to CreateFileA, and what names the row
// in a failure.
struct Holder {
    const char* what;
    DWORD access;
    DWORD share;
};

TEST(Win32ImageFile, AFileHeldOpenByAnotherProgramIsNotLoaded) {
    kq308::test::TempDir dir;
    const std::string path = dir.Write("held.bin", std::string(16384, '\x01'));
    const Holder holders[] = {
        {"reader sharing reads and writes", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"writer sharing reads", GENERIC_WRITE, FILE_SHARE_READ},
        {"reader sharing nothing", GENERIC_READ, 0},
    };
    // An open succeeds only if both sides' sharing allows it. The first row permits other readers
    // and writers, so there the load fails purely because the loader itself shares nothing.
    for (const Holder& holder : holders) {
        kq308::VirtualHidBackend backend({});
        NoSleep sleeper;
        CDownloader downloader(backend, sleeper);
        HANDLE held = CreateFileA(path.c_str(), holder.access, holder.share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << holder.what;
        EXPECT_EQ(downloader.LoadBinFile(path.c_str()), 0) << holder.what;
        // The checksum of an erased image: 16384 bytes of 0xFF add up to 0x3FC000, of which the
        // low 16 bits are 0xC000. A refused load thus leaves no part of the file in the buffer.
        EXPECT_EQ(downloader.GetChecksum(), 0xC000) << holder.what;
        EXPECT_EQ(downloader.IsFileLoaded(), 0) << holder.what;
        EXPECT_FALSE(downloader.GetLastError().empty()) << holder.what;
        CloseHandle(held);
        // Once released, the same file loads.
        EXPECT_EQ(downloader.LoadBinFile(path.c_str()), 1) << holder.what;
        // 16384 bytes of 0x01 add up to 0x4000. The same downloader is used again, so the earlier
        // failure must not stick.
        EXPECT_EQ(downloader.GetChecksum(), 0x4000) << holder.what;
    }
}

TEST(Win32ImageFile, SaveRefusesWhatAPlainOpenRefuses) {
    kq308::test::TempDir dir;
    const std::string readOnly = dir.Write("ro.bin", "old");
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string held = dir.Write("held.bin", "old");
    // This handle shares reading only, so an open for writing is refused for as long as it is
    // held.
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // Two different refusals, the attribute and the sharing conflict, must give the same answer
    // from the advance check and from the save itself.
    for (const std::string& target : {readOnly, held}) {
        CDownloader d;
        std::string error;
        EXPECT_FALSE(kq308::CheckOutputFile(target.c_str(), error)) << target;
        EXPECT_EQ(d.SaveBinFile(target.c_str()), 0) << target;
        EXPECT_NE(d.GetLastError().find("cannot open for writing"), std::string::npos) << d.GetLastError();
    }
    CloseHandle(holder);
    EXPECT_EQ(kq308::test::ReadAll(held), std::vector<unsigned char>({'o', 'l', 'd'}));
    // Windows does not delete a file with the read-only attribute, so it is cleared before the
    // directory is cleaned up.
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(kq308::test::ReadAll(readOnly), std::vector<unsigned char>({'o', 'l', 'd'}));
    // Nothing was left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

TEST(Win32ImageFile, HardLinkedFileStaysOneFileAndNamesAreTheSameFile) {
    kq308::test::TempDir dir;
    // Longer than the 16384 bytes saved later, so a save that failed to shorten the file would
    // leave a tail of x.
    const std::string target = dir.Write("fw.bin", std::string(20000, 'x'));
    const std::string link = dir.File("link.bin");
    ASSERT_TRUE(CreateHardLinkA(link.c_str(), target.c_str(), nullptr));
    EXPECT_TRUE(kq308::IsSameFile(target.c_str(), link.c_str()));
    std::filesystem::create_directory(dir.File("sub"));
    EXPECT_TRUE(kq308::IsSameFile(target.c_str(), dir.File("sub\\..\\fw.bin").c_str()));
    // Same size and bytes but another file: the comparison is about identity, not content.
    EXPECT_FALSE(kq308::IsSameFile(target.c_str(), dir.Write("copy.bin", std::string(20000, 'x')).c_str()));
    EXPECT_FALSE(kq308::IsSameFile("NUL", "NUL"));
    CDownloader d;
    ASSERT_EQ(d.SaveBinFile(link.c_str()), 1) << d.GetLastError();
    const std::vector<unsigned char> erased(16384, 0xFF);
    // The save went to link.bin, yet the bytes are read under the other name too. Replacing the
    // directory entry with a new file would have left the old 20000 bytes here.
    EXPECT_EQ(kq308::test::ReadAll(target), erased);
    EXPECT_EQ(kq308::test::ReadAll(link), erased);
    EXPECT_TRUE(kq308::IsSameFile(target.c_str(), link.c_str()));
}

TEST(Win32ImageFile, LongTargetNameIsSaved) {
    // The full path as long as the narrow functions take it: a temporary name
    // made by appending to the target's would not fit.
    kq308::test::TempDir dir;
    const std::string folder = dir.Path().string() + "\\";
    // MAX_PATH is 260 with the terminating null, so the path gets 259 characters: a folder part of
    // 40 leaves 215 n and the 4 of ".bin".
    const std::string target = folder + std::string(MAX_PATH - 1 - folder.size() - 4, 'n') + ".bin";
    for (int pass = 0; pass < 2; ++pass) {  // created, then replaced
        CDownloader d;
        ASSERT_EQ(d.SaveBinFile(target.c_str()), 1) << d.GetLastError();
        EXPECT_EQ(kq308::test::ReadAll(target).size(), 16384u);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// Log records go to the end of a file on disk; a device such as NUL is no log.
TEST(Win32DurableAppend, RecordsFollowEachOtherAndADeviceIsRefused) {
    kq308::test::TempDir dir;
    const std::string log = dir.Write("log.jsonl", "{\"record\":1}\n");
    std::string error;
    ASSERT_TRUE(kq308::AppendDurably(log.c_str(), "{\"record\":2}\n", error)) << error;
    // The exact text shows that the first record is kept and that no separator is added: the line
    // break comes from the caller's record.
    EXPECT_EQ(kq308::test::ReadText(log), "{\"record\":1}\n{\"record\":2}\n");
    EXPECT_FALSE(kq308::AppendDurably("NUL", "{}\n", error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

}  // namespace
