// The main dialog: start-up, data exchange, painting and the file commands.
#include "app/KQ308UpdaterDlg.h"

#include "app/AboutDlg.h"
#include "image/Image.h"
#include "image/ImageFileKind.h"
#include "res/i18n/Tr.h"

namespace {
using kq308::i18n::Tr;

// The file dialogs' filters: "description|patterns|...||", descriptions in the user's language.
CString Filter(const char* pattern) {
    CString filter;
    filter += kq308::i18n::Format(Tr("KQ308 Firmware Update File (%s)"), {pattern}).c_str();
    filter += "|";
    filter += pattern;
    filter += "|";
    filter += kq308::i18n::Format(Tr("All files (%s)"), {"*.*"}).c_str();
    filter += "|*.*||";
    return filter;
}
}  // namespace

CKQ308UpdaterDlg::CKQ308UpdaterDlg(CWnd* pParent) : CDialog(IDD, pParent) {
    m_strPercent = "";
    m_strFilePath = "";
    m_strChecksum = "";
    CWinApp* app = AfxGetApp();
    m_hIcon = app ? app->LoadIcon(IDR_MAINFRAME) : nullptr;
}

CKQ308UpdaterDlg::~CKQ308UpdaterDlg() {
    // Closing is refused while a job runs; should the dialog go anyway, let
    // the job finish first so that it never runs on a destroyed downloader.
    if (IsDownloadRunning())
        AfxPumpMessagesUntil([](void* self) { return !static_cast<CKQ308UpdaterDlg*>(self)->IsDownloadRunning(); },
                             this, 24 * 60 * 60 * 1000);
    ClearLockList();
}

void CKQ308UpdaterDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROGRESS, m_Progress);
    DDX_Text(pDX, IDC_STATIC_PERCENT, m_strPercent);
    DDX_Text(pDX, IDC_EDIT_FILENAME, m_strFilePath);
    DDX_Text(pDX, IDC_STATIC_CHECKSUM, m_strChecksum);
}

BEGIN_MESSAGE_MAP(CKQ308UpdaterDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_BUTTON_OPENBIN, &CKQ308UpdaterDlg::OnBnClickedOpenBinFile)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_BUTTON_SAVEAS, &CKQ308UpdaterDlg::OnBnClickedSaveAs)
    ON_BN_CLICKED(IDC_BUTTON_OPENHEX, &CKQ308UpdaterDlg::OnBnClickedOpenHexFile)
END_MESSAGE_MAP()

BOOL CKQ308UpdaterDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // The About item (on Linux it shows in the dialog's context menu).
    static_assert((IDM_ABOUTBOX & 0xFFF0) == IDM_ABOUTBOX && IDM_ABOUTBOX < 0xF000);
    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    return TRUE;
}

void CKQ308UpdaterDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CKQ308UpdaterDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        const int cxIcon = AfxGetSystemMetrics(SM_CXICON);
        const int cyIcon = AfxGetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CKQ308UpdaterDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

void CKQ308UpdaterDlg::OnCancel() {
    // A running job uses this dialog and its downloader until it ends, so
    // Exit, Escape and the close box are refused until then.
    if (IsDownloadRunning()) return;
    CDialog::OnCancel();
}

void CKQ308UpdaterDlg::ReportFileError() {
    MessageBox(m_Downloader.GetLastError().c_str(), nullptr, MB_OK | MB_ICONSTOP);
}

void CKQ308UpdaterDlg::OpenImageFile(const char* pszDefExt, const char* pszFilter, bool bAlwaysHex) {
    // The image must not change under a job that has not locked the controls yet.
    if (IsDownloadRunning()) return;
    CFileDialog dlg(TRUE, pszDefExt, m_strFilePath, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, pszFilter, this, 0, TRUE);
    if (dlg.DoModal() != IDOK) return;
    const CString strPath = dlg.GetPathName();
    // "All files" lets a HEX file through the raw command; its text taken as
    // an image would be written into the device as ASCII.
    const bool bHex = bAlwaysHex || kq308::IsHexImageFile(strPath);
    const int loaded = bHex ? m_Downloader.LoadHexFile(strPath) : m_Downloader.LoadBinFile(strPath);
    if (!loaded) {
        // The image is unchanged; so are the path and checksum shown.
        ReportFileError();
        return;
    }
    m_strFilePath = strPath;
    m_strChecksum = kq308::ChecksumText(m_Downloader.GetChecksum());
    UpdateData(FALSE);
}

void CKQ308UpdaterDlg::OnBnClickedOpenBinFile() {
    OpenImageFile("*.bin", Filter("*.bin"), false);
}

void CKQ308UpdaterDlg::OnBnClickedOpenHexFile() {
    OpenImageFile("*.hex", Filter("*.hex"), true);
}

void CKQ308UpdaterDlg::OnBnClickedSaveAs() {
    if (IsDownloadRunning()) return;
    // A save dialog: it asks before an existing file is replaced.
    CFileDialog dlg(FALSE, "*.bin", m_strFilePath, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, Filter("*.bin"), this, 0,
                    TRUE);
    if (dlg.DoModal() != IDOK) return;
    // Reading the controls takes the edit box's text into the member; a failed
    // save must leave the last good path there, or the next file dialog would
    // start from whatever was typed.
    const CString strLastGoodPath = m_strFilePath;
    UpdateData(TRUE);
    const CString strPath = dlg.GetPathName();
    if (!m_Downloader.SaveBinFile(strPath)) {
        m_strFilePath = strLastGoodPath;
        ReportFileError();
        return;
    }
    m_strFilePath = strPath;
    UpdateData(FALSE);
}
