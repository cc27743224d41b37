// Raw image files: byte n of the file is byte n of the image.
#include <cstring>
#include <memory>

#include "image/Downloader.h"
#include "image/FileIo.h"

int CDownloader::LoadBinFile(const char* pszPath) {
    kq308::CInputFile file;
    std::string error;
    if (!file.Open(pszPath, error)) {
        m_strLastError = error;
        return 0;
    }
    // Read aside and commit only a complete read: a failing disk must not
    // leave a half-read image that could then be written into a device.
    auto buffer = std::make_unique<std::uint8_t[]>(kq308::kImageSize);
    std::memset(buffer.get(), 0x00, kq308::kImageSize);
    std::size_t got = 0;
    while (got < kq308::kImageSize) {
        long long n = file.Read(buffer.get() + got, kq308::kImageSize - got, error);
        if (n < 0) {
            m_strLastError = error;
            return 0;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    std::uint64_t ignored = 0;
    if (got == kq308::kImageSize) {
        long long size = file.Size();
        if (size > static_cast<long long>(kq308::kImageSize)) {
            ignored = static_cast<std::uint64_t>(size) - kq308::kImageSize;
        } else if (size < 0) {
            // A pipe or a device may never end (/dev/zero): one look tells
            // whether anything was left, not how much.
            std::uint8_t probe[4096];
            long long n = file.Read(probe, sizeof probe, error);
            if (n > 0) ignored = static_cast<std::uint64_t>(n);
        }
    }
    std::memcpy(m_pImage.get(), buffer.get(), kq308::kImageSize);
    m_nIgnoredBytes = ignored;
    m_bLastFileEmpty = got == 0;
    m_bFileLoaded = 1;
    return 1;
}

int CDownloader::SaveBinFile(const char* pszPath) {
    std::string error;
    if (!kq308::WriteFileAtomically(pszPath, m_pImage.get(), kq308::kImageSize, error)) {
        m_strLastError = error;
        return 0;
    }
    return 1;
}
