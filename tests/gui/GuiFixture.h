#pragma once
// Runs the main dialog through the window framework over virtual devices
// with virtual time, and records every message box with what the dialog
// looked like when it was shown.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/KQ308UpdaterDlg.h"
#include "device/virtual/VirtualHidBackend.h"
#include "tests/support/ScopedVirtualDevices.h"
#include "tests/support/TempDir.h"
#include "ui/TestHooks.h"

namespace kq308::guitest {

// Pauses through virtual time, optionally holding the transfer at its first
// pause until the test lets it go.
class GateSleeper final : public ISleeper {
public:
    explicit GateSleeper(VirtualTime& time) : m_Time(time) {}
    void Pause(unsigned milliseconds) override;
    void Close();  // the next pause waits until Open or Allow
    void Open();
    void Allow(int pauses);  // lets that many more pauses through while closed
    bool Waiting() const;
    int Passed() const;  // pauses that went through

private:
    VirtualTime& m_Time;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bClosed = false;
    bool m_bWaiting = false;
    int m_nAllowed = 0;
    int m_nPassed = 0;
};

struct ShownBox {
    std::string text;
    std::string caption;
    UINT type = 0;
    bool fromWorker = false;
    int barPos = -1;
    int barHigh = -1;
    std::vector<std::pair<int, bool>> enabled;  // control id, enabled
    bool deviceOpen = false;
    bool jobRunning = false;
    std::string editText;
    std::string checksumText;
};

class DialogTest : public ::testing::Test {
protected:
    // deviceList: the virtual devices attached (KQ308_VIRTUAL_DEVICE syntax),
    // in place of any attached before, with a new gate sleeper.
    void Attach(const std::string& deviceList);
    VirtualHidBackend& Backend() { return m_pDevices->Backend(); }
    void SetUp() override;
    void TearDown() override;

    // Runs the main dialog modally; script runs once it is shown and must end it.
    // Returns DoModal's result.
    INT_PTR RunDialog(const std::function<void(CKQ308UpdaterDlg&)>& script);

    // Helpers for scripts (all on the UI thread).
    static void Command(CKQ308UpdaterDlg& dlg, int id);
    static QWidget* Widget(CKQ308UpdaterDlg& dlg, int id);
    static CString Text(CKQ308UpdaterDlg& dlg, int id);
    static int BarPos(CKQ308UpdaterDlg& dlg);
    bool WaitJobEnd(CKQ308UpdaterDlg& dlg, int timeoutMs = 20000);
    static bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000);
    void LoadBin(CKQ308UpdaterDlg& dlg, const std::vector<std::uint8_t>& bytes);
    std::string TempPath(const std::string& name) const;
    static void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
    // Calls handle(widget) for the next popup or modal widget of type T that
    // shows up (real Qt dialogs and menus run their own loops).
    template <class T>
    static void OnNextModal(std::function<void(T*)> handle) {
        auto* poll = new QTimer(QApplication::instance());
        QObject::connect(poll, &QTimer::timeout, [poll, handle] {
            QWidget* modal = QApplication::activePopupWidget();
            if (!modal) modal = QApplication::activeModalWidget();
            auto* widget = qobject_cast<T*>(modal);
            if (!widget || !widget->isVisible()) return;
            poll->stop();
            poll->deleteLater();
            handle(widget);
        });
        poll->start(10);
    }

    // The answer to the next file dialogs: a path, or empty to cancel.
    std::vector<std::string> m_FileAnswers;
    std::vector<ui::test::FileDialogRequest> m_FileRequests;
    std::vector<ShownBox> m_Boxes;
    // Runs when a box is shown, before it is answered.
    std::function<void(const ShownBox&)> m_OnBox;
    // Runs when the About box is shown; default: records and closes it.
    std::function<void(CDialog&)> m_OnAbout;
    int m_nAboutShown = 0;

    std::unique_ptr<ScopedVirtualDevices> m_pDevices;
    std::unique_ptr<GateSleeper> m_pSleeper;
    CKQ308UpdaterDlg* m_pDlg = nullptr;
    kq308::test::TempDir m_TempDir;
};

}  // namespace kq308::guitest
