// The download job: the Download command, the worker thread, the control
// lock list and the progress timer.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

#include "app/KQ308UpdaterDlg.h"
#include "device/DebugText.h"
#include "res/i18n/Tr.h"

namespace {
using kq308::i18n::Tr;

constexpr UINT_PTR kProgressTimer = 0;
constexpr UINT kProgressPeriodMs = 20;
constexpr LPARAM kProgressRange = 0x27100000;  // low word 0, high word 10000

// On Linux a present device is commonly unopenable for want of the udev rule,
// and the box is the dialog user's only clue, so it names the reason. The
// Windows program runs elevated and keeps its one-line box.
#ifdef _WIN32
constexpr bool kExplainOpenFailure = false;
#else
constexpr bool kExplainOpenFailure = true;
#endif

// "Can't open device!", and on the next line why a supported device that was
// present could not be opened; the line is left out when there was none.
CString CantOpenDeviceText(const std::string& reason) {
    CString text = Tr("Can't open device!");
    if (kExplainOpenFailure && !reason.empty()) {
        // A line of its own reads as a sentence; a reason that starts with a
        // path or a name keeps its spelling.
        std::string line = reason;
        const std::size_t word = line.find(' ');
        const bool startsWithWord = word != std::string::npos && word > 0 &&
                                    std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(word),
                                                [](char ch) { return ch >= 'a' && ch <= 'z'; });
        if (startsWithWord) line[0] = static_cast<char>(line[0] - 'a' + 'A');
        text += "\n";
        text += line;
    }
    return text;
}
}  // namespace

void CKQ308UpdaterDlg::OnOK() {
    // One job at a time: a second click while one runs starts nothing.
    if (IsDownloadRunning()) return;
    UpdateData(TRUE);
    m_bJobRunning.store(true, std::memory_order_release);
    if (!AfxBeginThread(DownloadThreadProc, this, THREAD_PRIORITY_NORMAL, 0, 0, nullptr))
        m_bJobRunning.store(false, std::memory_order_release);
}

UINT DownloadThreadProc(LPVOID pParam) {
    static_cast<CKQ308UpdaterDlg*>(pParam)->RunDownload();
    return 0;
}

void CKQ308UpdaterDlg::RunDownload() {
    if (!m_Downloader.IsFileLoaded()) {
        MessageBox(Tr("You must select a file!"));
    } else {
        m_Downloader.DetectDevice();
        if (!m_Downloader.IsDeviceOpen()) {
            // After a failed detection the downloader's last error is the
            // reason a present device could not be opened, empty when none was.
            MessageBox(CantOpenDeviceText(m_Downloader.GetLastError()));
        } else {
            LockControls();
            m_Progress.SendMessage(PBM_SETRANGE, 0, kProgressRange);
            m_Progress.SendMessage(PBM_SETPOS, 0, 0);
            SetTimer(kProgressTimer, kProgressPeriodMs, nullptr);
            const int result = m_Downloader.Download();
            KillTimer(kProgressTimer);
            // Full after a success; after a failure, the share really sent (a
            // legacy device, refused, got nothing).
            const int sent = m_Downloader.IsPrimaryDevice() ? m_Downloader.GetProgress() : 0;
            m_Progress.SendMessage(PBM_SETPOS, static_cast<WPARAM>(sent), 0);
            RestoreControls();
            if (result) {
                MessageBox(Tr("Download successful!"));
                m_Downloader.CloseDevice();
            } else {
                if (!m_Downloader.GetLastError().empty())
                    kq308::EmitDebugText("Download error: " + m_Downloader.GetLastError() + "\n");
                MessageBox(Tr("Download error!"));
            }
        }
    }
    // The job's last touch of the dialog: from here on it may close.
    m_bJobRunning.store(false, std::memory_order_release);
}

void CKQ308UpdaterDlg::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kProgressTimer)
        m_Progress.SendMessage(PBM_SETPOS, static_cast<WPARAM>(m_Downloader.GetProgress()), 0);
    CDialog::OnTimer(nIDEvent);
}

BOOL CKQ308UpdaterDlg::CALLBACK_LockChild(HWND hWnd, LPARAM lParam) {
    reinterpret_cast<CKQ308UpdaterDlg*>(lParam)->LockChildWindow(hWnd);
    return TRUE;
}

void CKQ308UpdaterDlg::LockControls() {
    ClearLockList();
    AfxEnumChildWindows(m_hWnd, &CKQ308UpdaterDlg::CALLBACK_LockChild, reinterpret_cast<LPARAM>(this));
}

void CKQ308UpdaterDlg::LockChildWindow(HWND hWnd) {
    auto status = std::make_unique<_ITEM_STATUS>();
    status->bEnabled = AfxIsWindowEnabled(hWnd);
    status->hWnd = hWnd;
    m_ItemStatusList.Add(status.release());  // the list owns its records
    AfxEnableWindow(hWnd, FALSE);
}

void CKQ308UpdaterDlg::RestoreControls() {
    for (int i = 0; i < m_ItemStatusList.GetSize(); ++i)
        AfxEnableWindow(m_ItemStatusList[i]->hWnd, m_ItemStatusList[i]->bEnabled);
    ClearLockList();
}

void CKQ308UpdaterDlg::ClearLockList() {
    for (int i = 0; i < m_ItemStatusList.GetSize(); ++i) std::unique_ptr<_ITEM_STATUS> owned(m_ItemStatusList[i]);
    m_ItemStatusList.SetSize(0);
}
