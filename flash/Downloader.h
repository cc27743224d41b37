#pragma once
// CDownloader: the firmware image and the device it is written to, for the
// dialog and the web flasher. It joins the two sides, which stand alone below
// flash/: the image (image/Image.h) and the detection and transfer
// (device/Transfer.h).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "device/HidDevice.h"
#include "image/Image.h"

namespace kq308 {
class IHidBackend;
class ISleeper;
}  // namespace kq308

class CDownloader {
public:
    // Uses the process's HID backend (virtual devices when KQ308_VIRTUAL_DEVICE
    // is set) and the system's sleeper.
    CDownloader();
    CDownloader(kq308::IHidBackend& backend, kq308::ISleeper& sleeper);
    virtual ~CDownloader();
    CDownloader(const CDownloader&) = delete;
    CDownloader& operator=(const CDownloader&) = delete;

    // Image side. Results are non-zero on success; on failure the image and the
    // loaded flag are unchanged and GetLastError() names the file and the reason.
    int LoadBinFile(const char* pszPath);
    int SaveBinFile(const char* pszPath);
    // Writes the image as Intel HEX (records of 16 bytes and the end-of-file record).
    int SaveHexFile(const char* pszPath);
    int LoadHexFile(const char* pszPath);
    int GetChecksum() const;
    int IsFileLoaded() const;
    const std::uint8_t* GetImage() const { return m_pImage.get(); }
    // Bytes of the last raw file loaded that lay past the image and were not
    // taken (for a pipe or a device: non-zero when there were any).
    std::uint64_t GetIgnoredByteCount() const { return m_nIgnoredBytes; }
    // Whether the last raw file loaded was empty (it gave an image of zeros).
    bool WasLastFileEmpty() const { return m_bLastFileEmpty; }

    // Device side.
    int DetectDevice();
    int IsDeviceOpen() const;
    int IsPrimaryDevice() const { return m_bPrimaryDevice ? 1 : 0; }
    int Download();
    void CloseDevice();
    int GetProgress() const;
    // Asks a running Download to stop before its next data report; any thread
    // may call it. A request made while no Download runs stops the next one
    // before it writes anything; the Download that honours it consumes it.
    void RequestStop();
    // Whether the last Download ended on such a request (the device then
    // holds a partial image; GetProgress tells how far it got).
    int WasStopped() const { return m_bStopped ? 1 : 0; }
    const CHidDevice& GetHidDevice() const { return m_HidDevice; }
    // Why the last DetectDevice passed over a device it probes before the one it
    // opened (say, a primary device without access rights); empty when none.
    const std::string& GetPassedOverReason() const { return m_strPassedOver; }

    // Reason of the last failed operation, empty when none failed yet.
    const std::string& GetLastError() const { return m_strLastError; }

private:
    bool m_bPrimaryDevice = false;
    CHidDevice m_HidDevice;
    std::unique_ptr<std::uint8_t[]> m_pImage;
    // Written by the transfer on the worker thread, read by the dialog's timer.
    std::atomic<std::int32_t> m_nProgress{0};
    int m_bFileLoaded = 0;
    std::atomic<bool> m_bStopRequested{false};
    bool m_bStopped = false;

    kq308::ISleeper* m_pSleeper;
    std::string m_strLastError;
    std::string m_strPassedOver;
    std::uint64_t m_nIgnoredBytes = 0;
    bool m_bLastFileEmpty = false;
};
