// Construction, destruction and the checksum of CDownloader (image side).
#include "image/Downloader.h"

#include <cstring>

#include "device/HidBackend.h"
#include "device/Sleeper.h"

// Gives a downloader its device, sleeper and an image that starts all 0xFF, so the checksum is
// defined before any load.
CDownloader::CDownloader() : CDownloader(kq308::DefaultHidBackend(), kq308::DefaultSleeper()) {}

CDownloader::CDownloader(kq308::IHidBackend& backend, kq308::ISleeper& sleeper)
    : m_HidDevice(backend),
      m_pImage(std::make_unique<std::uint8_t[]>(kq308::kImageSize)),
      m_pSleeper(&sleeper) {
    std::memset(m_pImage.get(), 0xFF, kq308::kImageSize);
}

CDownloader::~CDownloader() {
    CloseDevice();
}

int CDownloader::GetChecksum() const {
    unsigned sum = 0;
    for (std::size_t i = 0; i < kq308::kImageSize; ++i) sum += m_pImage[i];
    // All 0xFF sums to 0x3FC000, which leaves 0xC000.
    return static_cast<int>(sum & 0xFFFFu);
}

int CDownloader::IsFileLoaded() const {
    return m_bFileLoaded;
}
