#pragma once
// The main dialog: the image file commands, the download job and its
// progress bar, and the About item.

#include <atomic>

#include "flash/Downloader.h"
#include "res/Resource.h"
#include "ui/Afx.h"

// The saved state of one child window while the controls are locked.
struct _ITEM_STATUS {
    BOOL bEnabled;
    HWND hWnd;
};

class CKQ308UpdaterDlg : public CDialog {
public:
    explicit CKQ308UpdaterDlg(CWnd* pParent = nullptr);
    ~CKQ308UpdaterDlg() override;
    enum { IDD = IDD_KQ308UPDATER_DIALOG };

    // The download job, on its worker thread.
    void RunDownload();
    // From the Download click until the job's thread is done with the dialog.
    BOOL IsDownloadRunning() const { return m_bJobRunning.load(std::memory_order_acquire) ? TRUE : FALSE; }
    int GetLockListSize() const { return m_ItemStatusList.GetSize(); }
    CDownloader& GetDownloader() { return m_Downloader; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBnClickedOpenBinFile();
    void OnTimer(UINT_PTR nIDEvent);
    void OnBnClickedSaveAs();
    void OnBnClickedOpenHexFile();

    DECLARE_MESSAGE_MAP()

private:
    void LockControls();
    void LockChildWindow(HWND hWnd);
    void RestoreControls();
    void ClearLockList();
    static BOOL CALLBACK_LockChild(HWND hWnd, LPARAM lParam);
    // Opens an image through the file dialog and loads it; shared by the
    // raw and the HEX command. Without bAlwaysHex a HEX file is still
    // imported as HEX (by its name or its first line), anything else read raw.
    void OpenImageFile(const char* pszDefExt, const char* pszFilter, bool bAlwaysHex);
    void ReportFileError();

    CArray<_ITEM_STATUS*, _ITEM_STATUS*> m_ItemStatusList;
    CProgressCtrl m_Progress;
    CString m_strPercent;
    CString m_strFilePath;
    CString m_strChecksum;
    HICON m_hIcon;
    CDownloader m_Downloader;
    // Set by the Download command, cleared by the job as its last act.
    std::atomic<bool> m_bJobRunning{false};
};

UINT DownloadThreadProc(LPVOID pParam);
