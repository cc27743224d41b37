// Raw image files on Windows are opened without sharing: a file that another
// program holds open is not loaded, and the image stays as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/Sleeper.h"
#include "device/virtual/VirtualHidBackend.h"
#include "image/Downloader.h"
#include "tests/support/TempDir.h"

namespace {

class NoSleep final : public kq308::ISleeper {
public:
    void Pause(unsigned) override {}
};

struct Holder {
    const char* what;
    DWORD access;
    DWORD share;
};

TEST(Win32ImageFile, AFileHeldOpenByAnotherProgramIsNotLoaded) {
    kq308::test::CTempDir dir;
    const std::string path = dir.Write("held.bin", std::string(16384, '\x01'));
    const Holder holders[] = {
        {"reader sharing reads and writes", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"writer sharing reads", GENERIC_WRITE, FILE_SHARE_READ},
        {"reader sharing nothing", GENERIC_READ, 0},
    };
    for (const Holder& holder : holders) {
        kq308::CVirtualHidBackend backend({});
        NoSleep sleeper;
        CDownloader downloader(backend, sleeper);
        HANDLE held = CreateFileA(path.c_str(), holder.access, holder.share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << holder.what;
        EXPECT_EQ(downloader.LoadBinFile(path.c_str()), 0) << holder.what;
        EXPECT_EQ(downloader.GetChecksum(), 0xC000) << holder.what;
        EXPECT_EQ(downloader.IsFileLoaded(), 0) << holder.what;
        EXPECT_FALSE(downloader.GetLastError().empty()) << holder.what;
        CloseHandle(held);
        // Once released, the same file loads.
        EXPECT_EQ(downloader.LoadBinFile(path.c_str()), 1) << holder.what;
        EXPECT_EQ(downloader.GetChecksum(), 0x4000) << holder.what;
    }
}

}  // namespace
