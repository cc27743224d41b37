/*
 * Runs the updater dialog modally in a test and answers its file dialogs and message boxes from
 * data the test supplies. Attach builds the virtual devices and paces them with a gate that a test
 * can close to hold a transfer at a pause. SetUp installs the responders, RunDialog runs the
 * test's script from the dialog-shown observer inside DoModal, and TearDown removes the hooks. The
 * gate's state is guarded by one mutex, and m_pDlg is set only during RunDialog, which tells the
 * message box responder whether there is a dialog to inspect.
 */
#include "GuiFixture.h"

#include <QCoreApplication>

#include <cstdio>
#include <fstream>

#include "ui/qt/QtWindow.h"

namespace kq308::guitest {

void GateSleeper::Pause(unsigned milliseconds) {
    {
        std::unique_lock lock(m_Mutex);
        if (m_bClosed && m_nAllowed == 0) {
            m_bWaiting = true;
            // The wait releases m_Mutex, so Open, Allow and the getters still work while a pause
            // is held. The predicate is tested again at each wakeup, so a spurious one lets
            // nothing through.
            m_Changed.wait(lock, [&] { return !m_bClosed || m_nAllowed > 0; });
            m_bWaiting = false;
        }
        // Only a closed gate spends the allowance: after Close and Allow(2), two pauses take it to
        // 1 and 0, and the third blocks.
        if (m_bClosed) --m_nAllowed;
        ++m_nPassed;
    }
    // Virtual time moves on outside the lock. The pass is counted before this call, so a higher
    // Passed() does not mean the pause has returned.
    m_Time.Pause(milliseconds);
}

void GateSleeper::Close() {
    std::lock_guard lock(m_Mutex);
    m_bClosed = true;
    // Drops what an earlier Allow left over, so the very next pause blocks. Allow therefore has to
    // come after Close.
    m_nAllowed = 0;
}

void GateSleeper::Allow(int pauses) {
    std::lock_guard lock(m_Mutex);
    m_nAllowed += pauses;
    m_Changed.notify_all();
}

int GateSleeper::Passed() const {
    std::lock_guard lock(m_Mutex);
    return m_nPassed;
}

void GateSleeper::Open() {
    std::lock_guard lock(m_Mutex);
    m_bClosed = false;
    m_Changed.notify_all();
}

bool GateSleeper::Waiting() const {
    std::lock_guard lock(m_Mutex);
    return m_bWaiting;
}

void DialogTest::Attach(const std::string& deviceList) {
    m_pDevices.reset();  // the defaults are restored before the next devices take them
    m_pDevices = std::make_unique<ScopedVirtualDevices>(deviceList);
    // The gate holds a reference to these devices' time, so each new set needs its own. The old
    // gate is replaced only after the devices it paced are gone.
    m_pSleeper = std::make_unique<GateSleeper>(m_pDevices->Time());
    m_pDevices->PaceWith(*m_pSleeper);
}

void DialogTest::SetUp() {
    Attach("");

    ui::test::SetFileDialogResponder([this](const ui::test::FileDialogRequest& request, CString& path) {
        m_FileRequests.push_back(request);
        if (m_FileAnswers.empty()) return false;
        std::string answer = m_FileAnswers.front();
        m_FileAnswers.erase(m_FileAnswers.begin());
        // An empty answer is used up and cancels this one dialog, while an empty queue cancels
        // each further one.
        if (answer.empty()) return false;
        path = answer;
        return true;
    });
    ui::test::SetMessageBoxResponder([this](const ui::test::MessageBoxRequest& request) {
        ShownBox box;
        box.text = request.text;
        box.caption = request.caption;
        box.type = request.type;
        box.fromWorker = request.fromWorkerThread;
        if (m_pDlg && m_pDlg->m_hWnd) {
            CKQ308UpdaterDlg& dlg = *m_pDlg;
            box.barPos = BarPos(dlg);
            // FALSE asks PBM_GETRANGE for the high limit, TRUE would ask for the low one.
            box.barHigh = static_cast<int>(dlg.GetDlgItem(IDC_PROGRESS)->SendMessage(PBM_GETRANGE, FALSE, 0));
            for (int id : {IDOK, IDCANCEL, IDC_EDIT_FILENAME, IDC_BUTTON_OPENBIN, IDC_STATIC_CHECKSUM, IDC_PROGRESS,
                           IDC_STATIC_PERCENT, IDC_BUTTON_OPENHEX, IDC_BUTTON_SAVEAS})
                box.enabled.emplace_back(id, dlg.GetDlgItem(id)->IsWindowEnabled() != FALSE);
            struct Labels {
                std::vector<std::pair<int, bool>>* out;
            } labels{&box.enabled};
            AfxEnumChildWindows(
                dlg.m_hWnd,
                [](HWND h, LPARAM l) -> BOOL {
                    // Controls that share the id -1 cannot be told apart by GetDlgItem, so they
                    // are found by enumeration and each gets its own entry.
                    if (CWnd::FromHandle(h)->GetDlgCtrlID() == -1)
                        reinterpret_cast<Labels*>(l)->out->emplace_back(-1, AfxIsWindowEnabled(h) != FALSE);
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&labels));
            box.deviceOpen = dlg.GetDownloader().IsDeviceOpen() != 0;
            box.jobRunning = dlg.IsDownloadRunning() != FALSE;
            box.editText = Text(dlg, IDC_EDIT_FILENAME);
            box.checksumText = Text(dlg, IDC_STATIC_CHECKSUM);
        }
        // Stored first, so that m_OnBox already finds this box at the end of m_Boxes.
        m_Boxes.push_back(box);
        if (m_OnBox) m_OnBox(box);
        return IDOK;
    });
    m_OnAbout = [this](CDialog& about) {
        ++m_nAboutShown;
        about.EndDialog(IDOK);
    };
}

void DialogTest::TearDown() {
    ui::test::SetFileDialogResponder(nullptr);
    ui::test::SetMessageBoxResponder(nullptr);
    ui::test::SetDialogShownObserver(nullptr);
    m_pDevices.reset();
}

INT_PTR DialogTest::RunDialog(const std::function<void(CKQ308UpdaterDlg&)>& script) {
    CKQ308UpdaterDlg dlg;
    m_pDlg = &dlg;
    bool ran = false;
    ui::test::SetDialogShownObserver([&](CDialog& shown) {
        if (shown.GetTemplateID() == IDD_ABOUTBOX) {
            if (m_OnAbout) m_OnAbout(shown);
            return;
        }
        // Other dialogs also reach this observer, and ran keeps the script from starting twice.
        if (&shown != &dlg || ran) return;
        ran = true;
        script(dlg);
        // A script that did not end the dialog (a failed assertion, or a
        // close that did not take) must not leave the test hanging.
        if (QWidget* window = ui::qtbackend::WidgetOf(&dlg); window && window->isVisible()) {
            if (!::testing::Test::HasFatalFailure()) ADD_FAILURE() << "the dialog is still open";
            WaitJobEnd(dlg);
            dlg.EndDialog(IDABORT);
        }
    });
    CWinApp* app = AfxGetApp();
    if (app) app->m_pMainWnd = &dlg;
    const INT_PTR result = dlg.DoModal();
    if (app) app->m_pMainWnd = nullptr;
    ui::test::SetDialogShownObserver(nullptr);
    m_pDlg = nullptr;
    EXPECT_TRUE(ran) << "the dialog was never shown";
    return result;
}

void DialogTest::Command(CKQ308UpdaterDlg& dlg, int id) {
    // SendMessage returns only after the handler has, including any modal loop the handler runs.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

QWidget* DialogTest::Widget(CKQ308UpdaterDlg& dlg, int id) {
    return ui::qtbackend::WidgetOf(dlg.GetDlgItem(id));
}

CString DialogTest::Text(CKQ308UpdaterDlg& dlg, int id) {
    return dlg.GetDlgItem(id)->GetWindowText();
}

int DialogTest::BarPos(CKQ308UpdaterDlg& dlg) {
    return static_cast<int>(dlg.GetDlgItem(IDC_PROGRESS)->SendMessage(PBM_GETPOS, 0, 0));
}

bool DialogTest::PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    // The pump takes a plain function pointer and a void*, so the std::function travels by address
    // and the lambda restores its const.
    return AfxPumpMessagesUntil([](void* f) { return (*static_cast<const std::function<bool()>*>(f))(); },
                                const_cast<std::function<bool()>*>(&done), timeoutMs) != FALSE;
}

bool DialogTest::WaitJobEnd(CKQ308UpdaterDlg& dlg, int timeoutMs) {
    return PumpUntil([&] { return !dlg.IsDownloadRunning(); }, timeoutMs);
}

std::string DialogTest::TempPath(const std::string& name) const {
    return m_TempDir.File(name);
}

void DialogTest::WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void DialogTest::LoadBin(CKQ308UpdaterDlg& dlg, const std::vector<std::uint8_t>& bytes) {
    const std::string path = TempPath("image.bin");
    WriteFile(path, bytes);
    // Queued before the command, because the file dialog asks for its answer while the command
    // runs. Answers left over from earlier would be taken first.
    m_FileAnswers.push_back(path);
    Command(dlg, IDC_BUTTON_OPENBIN);
}

}  // namespace kq308::guitest
