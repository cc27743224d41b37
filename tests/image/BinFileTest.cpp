// The image buffer, raw image files and the checksum.
#include <gtest/gtest.h>

#include <vector>

#include "flash/Downloader.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TempDir.h"

namespace {

using kq308::kImageSize;
using kq308::test::ReadAll;
using kq308::test::TempDir;
using Bytes = std::vector<unsigned char>;

// Copies kImageSize bytes out of the downloader, so that EXPECT_EQ compares contents and not
// pointers.
Bytes Image(const CDownloader& d) {
    return Bytes(d.GetImage(), d.GetImage() + kImageSize);
}

TEST(BinFile, NewDownloaderHoldsAllFFAndSavesIt) {
    TempDir dir;
    CDownloader d;
    // 16384 bytes of 0xFF sum to 0x3FC000; the checksum keeps the low 16 bits, 0xC000.
    EXPECT_EQ(d.GetChecksum(), 0xC000);
    EXPECT_EQ(d.IsFileLoaded(), 0);
    ASSERT_EQ(d.SaveBinFile(dir.File("out.bin").c_str()), 1);
    EXPECT_EQ(ReadAll(dir.File("out.bin")), Bytes(kImageSize, 0xFF));
}

struct LoadCase {
    const char* name;
    Bytes file;
    int checksum;
    // Bytes past the end of the image that the load reports but does not take: 20000 - 16384 =
    // 3616 for the long file.
    std::uint64_t ignored;
};

TEST(BinFile, LoadTakesFirst16KAndZeroPadsShortFiles) {
    Bytes longFile(20000);
    // 7 is odd, so i * 7 cut to a byte runs through all 256 values in each full block of 256,
    // which the expected checksum relies on.
    for (std::size_t i = 0; i < longFile.size(); ++i) longFile[i] = static_cast<unsigned char>(i * 7);
    const LoadCase cases[] = {
        {"empty", {}, 0x0000, 0},
        {"one byte", {0xAB}, 0x00AB, 0},
        {"all 0x01", Bytes(kImageSize, 0x01), 0x4000, 0},
        {"all 0xFF wraps", Bytes(kImageSize, 0xFF), 0xC000, 0},
        // Every 256 bytes hold each value once: 64 * 0x7F80 = 0x1FE000, cut to 16 bits.
        {"longer than the image", longFile, 0xE000, 20000 - kImageSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        CDownloader d;
        ASSERT_EQ(d.LoadBinFile(dir.Write("in.bin", c.file).c_str()), 1);
        // The expected image starts at 0x00, not at the 0xFF of a new downloader: a load of one
        // byte must overwrite the other 16383 too.
        Bytes expected(kImageSize, 0x00);
        std::copy_n(c.file.begin(), std::min(c.file.size(), kImageSize), expected.begin());
        EXPECT_EQ(Image(d), expected);
        EXPECT_EQ(d.GetChecksum(), c.checksum);
        EXPECT_EQ(d.IsFileLoaded(), 1);
        EXPECT_EQ(d.GetIgnoredByteCount(), c.ignored);
    }
}

TEST(BinFile, FullImageRoundTripsAndSaveCutsALongerFile) {
    TempDir dir;
    Bytes content(kImageSize);
    // Mixing in the high byte makes the 256-byte blocks differ, so a block stored at the wrong
    // place shows: offset 0x0002 holds 0x02, offset 0x0102 holds 0x03.
    for (std::size_t i = 0; i < kImageSize; ++i) content[i] = static_cast<unsigned char>(i ^ (i >> 8));
    CDownloader d;
    ASSERT_EQ(d.LoadBinFile(dir.Write("in.bin", content).c_str()), 1);
    // The old file is 3616 bytes longer than the image, so a save that left its tail in place
    // would fail the comparison.
    const std::string out = dir.Write("out.bin", Bytes(20000, 0x55));
    ASSERT_EQ(d.SaveBinFile(out.c_str()), 1);
    EXPECT_EQ(ReadAll(out), content);
    // No temporary file is left beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

TEST(BinFile, FailedOpenChangesNothingAndNamesTheFile) {
    TempDir dir;
    const std::string missing = dir.File("missing.bin");
    {
        CDownloader d;
        EXPECT_EQ(d.LoadBinFile(missing.c_str()), 0);
        EXPECT_EQ(d.GetChecksum(), 0xC000);
        EXPECT_EQ(d.IsFileLoaded(), 0);
        EXPECT_NE(d.GetLastError().find(missing), std::string::npos) << d.GetLastError();
    }
    // The second half starts from a loaded image: its checksum and flag must survive, so a failed
    // open may not fall back to the erased state.
    CDownloader d;
    ASSERT_EQ(d.LoadBinFile(dir.Write("in.bin", Bytes{0xAB}).c_str()), 1);
    EXPECT_EQ(d.LoadBinFile(missing.c_str()), 0);
    EXPECT_EQ(d.GetChecksum(), 0x00AB);
    EXPECT_EQ(d.IsFileLoaded(), 1);
    // A folder is not an image.
    EXPECT_EQ(d.LoadBinFile(dir.Path().string().c_str()), 0);
    EXPECT_EQ(d.GetChecksum(), 0x00AB);
}

#ifdef _WIN32
// Windows opens image files without sharing: a file that another program holds
// open is not taken, whether raw or HEX.
TEST(BinFile, FileHeldOpenElsewhereIsRefused) {
    TempDir dir;
    const std::string path = dir.Write("held.hex", ":02000000AABB99\n:00000001FF\n");
    CDownloader d;
    {
        // Append mode opens the file for writing without cutting it, so its records are still
        // there for the load after the block, when the destructor has closed the holder.
        std::ofstream holder(path, std::ios::app);
        ASSERT_TRUE(holder.is_open());
        EXPECT_EQ(d.LoadBinFile(path.c_str()), 0);
        EXPECT_EQ(d.LoadHexFile(path.c_str()), 0);
        EXPECT_EQ(d.IsFileLoaded(), 0);
        EXPECT_EQ(d.GetChecksum(), 0xC000);
    }
    EXPECT_EQ(d.LoadHexFile(path.c_str()), 1);
}
#endif

TEST(BinFile, FailedSaveReportsAndLeavesNothingBehind) {
    TempDir dir;
    CDownloader d;
    const std::string target = (dir.Path() / "no-such-folder" / "out.bin").string();
    EXPECT_EQ(d.SaveBinFile(target.c_str()), 0);
    EXPECT_NE(d.GetLastError().find(target), std::string::npos) << d.GetLastError();
    // A folder as the target must be refused without being replaced, and with no helper file left
    // inside it.
    EXPECT_EQ(d.SaveBinFile(dir.Path().string().c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
}

}  // namespace
