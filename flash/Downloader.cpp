// CDownloader: each operation hands its work to the image side (image/Image.h)
// or the device side (device/Transfer.h) and keeps the results the class
// promises (flags, progress, the last error).
#include "flash/Downloader.h"

#include <cstring>

#include "device/HidBackend.h"
#include "device/Sleeper.h"
#include "device/Transfer.h"
#include "flash/WriteImage.h"

static_assert(kq308::kImageSize == kq308::kTransferImageSize, "the transfer carries the whole image");

CDownloader::CDownloader() : CDownloader(kq308::DefaultHidBackend(), kq308::DefaultSleeper()) {}

CDownloader::CDownloader(kq308::IHidBackend& backend, kq308::ISleeper& sleeper)
    : m_HidDevice(backend), m_pImage(std::make_unique<std::uint8_t[]>(kq308::kImageSize)), m_pSleeper(&sleeper) {
    // Until a load succeeds the image is all 0xFF bytes, and saving or the checksum works on
    // those.
    std::memset(m_pImage.get(), 0xFF, kq308::kImageSize);
}

CDownloader::~CDownloader() {
    CloseDevice();
}

// Image side.

int CDownloader::LoadBinFile(const char* pszPath) {
    kq308::BinLoadInfo info;
    std::string error;
    if (!kq308::LoadBinImage(kq308::ImageBytes(m_pImage.get(), kq308::kImageSize), pszPath, info, error)) {
        m_strLastError = error;
        return 0;
    }
    // Reached only after a successful load, so a failed one leaves the values of the file before.
    m_nIgnoredBytes = info.ignoredBytes;
    m_bLastFileEmpty = info.empty;
    m_bFileLoaded = 1;
    return 1;
}

int CDownloader::SaveBinFile(const char* pszPath) {
    std::string error;
    if (!kq308::SaveBinImage(kq308::ConstImageBytes(m_pImage.get(), kq308::kImageSize), pszPath, error)) {
        m_strLastError = error;
        return 0;
    }
    return 1;
}

int CDownloader::SaveHexFile(const char* pszPath) {
    std::string error;
    if (!kq308::SaveHexImage(kq308::ConstImageBytes(m_pImage.get(), kq308::kImageSize), pszPath, error)) {
        m_strLastError = error;
        return 0;
    }
    return 1;
}

int CDownloader::LoadHexFile(const char* pszPath) {
    std::string error;
    if (!kq308::LoadHexImage(kq308::ImageBytes(m_pImage.get(), kq308::kImageSize), pszPath, error)) {
        m_strLastError = error;
        return 0;
    }
    // A HEX load clears what an earlier raw file left here, so neither value outlives the image it
    // described.
    m_nIgnoredBytes = 0;
    m_bLastFileEmpty = false;
    m_bFileLoaded = 1;
    return 1;
}

int CDownloader::GetChecksum() const {
    return kq308::ImageChecksum(kq308::ConstImageBytes(m_pImage.get(), kq308::kImageSize));
}

int CDownloader::IsFileLoaded() const {
    return m_bFileLoaded;
}

// Device side.

int CDownloader::DetectDevice() {
    // On Windows the open connection holds the device's lock, which refuses a second opening even
    // from this process, so it has to go before the probing starts.
    CloseDevice();
    kq308::DetectResult result = kq308::DetectSupportedDevice(m_HidDevice);
    m_bPrimaryDevice = result.primary;
    m_strPassedOver = std::move(result.passedOver);
    if (!m_HidDevice.IsOpen()) m_strLastError = std::move(result.error);
    // The result is 1 even when no device was found; callers learn that from IsDeviceOpen().
    return 1;
}

int CDownloader::IsDeviceOpen() const {
    return m_HidDevice.IsOpen();
}

void CDownloader::CloseDevice() {
    m_HidDevice.Close();
}

int CDownloader::GetProgress() const {
    // Relaxed order is enough for a number that is only polled; it does not make other members
    // safe to read from another thread.
    return m_nProgress.load(std::memory_order_relaxed);
}

void CDownloader::RequestStop() {
    m_bStopRequested.store(true);
}

int CDownloader::Download() {
    // Only the outcome of the last run is reset. m_bStopRequested stays as it is, so a request
    // made earlier still reaches the transfer, and with no device open it remains pending for a
    // later call.
    m_bStopped = false;
    if (!IsDeviceOpen()) {
        m_strLastError = "no device is open";
        return 0;
    }
    // No lock guards the image or m_HidDevice, so loading, detecting and closing must wait until
    // Download returns.
    kq308::TransferRequest request{kq308::ConstImageBytes(m_pImage.get(), kq308::kImageSize), m_HidDevice, *m_pSleeper,
                                   m_nProgress, &m_bStopRequested};
    std::string error;
    const kq308::flash::UnitOutcome outcome = kq308::flash::WriteImage(request, m_bPrimaryDevice, error);
    if (outcome == kq308::flash::UnitOutcome::Done) return 1;
    // A stop returns 0 like a failure and also sets the last error; WasStopped() tells the two
    // apart.
    m_bStopped = outcome == kq308::flash::UnitOutcome::Stopped;
    m_strLastError = error;
    return 0;
}
