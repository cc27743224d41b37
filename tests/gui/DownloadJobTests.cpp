// The Download command and its job, through the framework, over virtual devices.
#include <QApplication>
#include <QKeyEvent>

#include "GuiFixture.h"
#include "ui/qt/QtWindow.h"

namespace kq308::guitest {
namespace {

// Neighbouring bytes differ, so a shifted or swapped report shows up in the received image. The
// cast keeps the low byte: the values run 3, 10, 17 and so on, and at i = 37 the value 262 becomes
// 6.
std::vector<std::uint8_t> Pattern() {
    std::vector<std::uint8_t> bytes(kImageSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

// An empty list gives true, so the success test also checks that the box recorded 12 controls.
bool AllEnabled(const ShownBox& box) {
    for (const auto& [id, enabled] : box.enabled)
        if (!enabled) return false;
    return true;
}

// ADD_FAILURE marks the test as failed without returning, which an ASSERT could not do in a
// function that returns a bool.
bool Enabled(const ShownBox& box, int id) {
    for (const auto& [each, enabled] : box.enabled)
        if (each == id) return enabled;
    ADD_FAILURE() << "no control " << id;
    return false;
}

using DownloadJob = DialogTest;

TEST_F(DownloadJob, EnterStartsADownloadAndTheDialogStaysOpen) {
    Attach("primary");
    const auto image = Pattern();
    bool openAfterJob = false;
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        LoadBin(dlg, image);
        QWidget* window = ui::qtbackend::WidgetOf(&dlg);
        // Enter twice: the controls' lock and restore must leave Enter working.
        for (std::size_t job = 1; job <= 2; ++job) {
            // Enter goes to the focused control, as a real key press would, or to the window if
            // nothing has the focus.
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            // The box alone does not mean the end of the job, which still has to close the device
            // after it, so the second Enter waits for both conditions.
            ASSERT_TRUE(PumpUntil([&] { return m_Boxes.size() == job && !dlg.IsDownloadRunning(); }));
        }
        openAfterJob = dlg.IsModalRunning() != FALSE;
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_TRUE(openAfterJob);
    ASSERT_EQ(m_Boxes.size(), 2u);
    EXPECT_EQ(m_Boxes[0].text, "Download successful!");
    EXPECT_EQ(m_Boxes[1].text, "Download successful!");
    const ProtocolModel model = Backend().Model(0);
    EXPECT_TRUE(model.Passed()) << model.Summary();
    EXPECT_EQ(model.Image(), image);
}

TEST_F(DownloadJob, WithoutAnImageOnlyAsksForAFile) {
    Attach("primary");
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        Command(dlg, IDOK);
        ASSERT_TRUE(WaitJobEnd(dlg));
        dlg.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_EQ(m_Boxes[0].text, "You must select a file!");
    EXPECT_EQ(m_Boxes[0].caption, AfxGetAppName());
    EXPECT_EQ(m_Boxes[0].type, static_cast<UINT>(MB_OK));
    // The message comes from the job's own thread: the command starts a job even without an image,
    // and the job finds that there is none.
    EXPECT_TRUE(m_Boxes[0].fromWorker);
    EXPECT_EQ(Backend().OpenCount(0), 0) << "no device may be searched for";
}

TEST_F(DownloadJob, WithoutADeviceControlsAreNeverLockedAndTheBarKeepsItsPosition) {
    Attach("other");  // an unrelated HID device only
    int disables = 0;
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        LoadBin(dlg, Pattern());
        // Neither a reset to 0 nor a finished transfer would leave the bar at 40, so either would
        // show.
        dlg.GetDlgItem(IDC_PROGRESS)->SendMessage(PBM_SETPOS, 40, 0);
        // Count every enabled-state change of every control during the job.
        struct Counter : QObject {
            int* count;
            // Returning false lets the event go on to the control, so the counting does not
            // disturb what it counts.
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::EnabledChange) ++*count;
                return false;
            }
        } counter;
        // The counter object is gone when the callback returns, so it writes to a variable
        // outside, which is read after RunDialog.
        counter.count = &disables;
        for (QObject* child : ui::qtbackend::WidgetOf(&dlg)->children()) child->installEventFilter(&counter);
        Command(dlg, IDOK);
        ASSERT_TRUE(WaitJobEnd(dlg));
        // The filters come off before the dialog ends, so that changes made while it closes are
        // not counted.
        for (QObject* child : ui::qtbackend::WidgetOf(&dlg)->children()) child->removeEventFilter(&counter);
        EXPECT_EQ(BarPos(dlg), 40);
        dlg.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_EQ(m_Boxes[0].text, "Can't open device!");
    EXPECT_TRUE(AllEnabled(m_Boxes[0]));
    EXPECT_EQ(disables, 0);
}

TEST_F(DownloadJob, CantOpenDeviceNamesWhyAPresentDeviceCouldNotBeOpened) {
    struct Case {
        const char* devices;
        const char* secondLine;  // empty: the box has the one line only
    };
    const Case cases[] = {
        {"", ""},
        {"other", ""},  // an unrelated HID device is no device of ours
        {"primary:denied", "No permission to open virtual:0 (virtual device refuses access)"},
        {"primary:fail-open", "virtual:0 cannot be opened (virtual device: fail-open)"},
        {"legacy:denied", "No permission to open virtual:0 (virtual device refuses access)"},
        {"other,primary:denied", "No permission to open virtual:1 (virtual device refuses access)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devices);
        Attach(c.devices);
        m_Boxes.clear();
        RunDialog([&](CKQ308UpdaterDlg& dlg) {
            // A file that failed to load leaves an error behind, which must
            // not be taken for the device's reason.
            m_FileAnswers.push_back(TempPath("missing.bin"));
            Command(dlg, IDC_BUTTON_OPENBIN);
            LoadBin(dlg, Pattern());
            Command(dlg, IDOK);
            ASSERT_TRUE(WaitJobEnd(dlg));
            dlg.EndDialog(IDCANCEL);
        });
        ASSERT_EQ(m_Boxes.size(), 2u);
        // The first character decides: an empty second line leaves the one-line message. In the
        // last case the device is virtual:1, because positions in the device list count from 0.
        const std::string expected =
            *c.secondLine ? std::string("Can't open device!\n") + c.secondLine : "Can't open device!";
        EXPECT_EQ(m_Boxes[1].text, expected);
        EXPECT_EQ(m_Boxes[1].type, static_cast<UINT>(MB_OK));
        EXPECT_TRUE(AllEnabled(m_Boxes[1]));
    }
}

TEST_F(DownloadJob, SuccessRestoresEverythingBeforeTheMessageAndClosesTheDeviceAfterIt) {
    Attach("primary");
    const auto image = Pattern();
    bool deviceOpenAfter = true;
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        LoadBin(dlg, image);
        const CString percent = Text(dlg, IDC_STATIC_PERCENT);
        Command(dlg, IDOK);
        ASSERT_TRUE(WaitJobEnd(dlg));
        // The job has ended by now, so together with the deviceOpen value recorded in the box this
        // shows the order: message first, then closing.
        deviceOpenAfter = dlg.GetDownloader().IsDeviceOpen() != 0;
        EXPECT_EQ(dlg.GetLockListSize(), 0);
        ASSERT_NE(CWnd::GetFocus(), nullptr);
        EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), IDOK) << "the focus is back on Download";
        EXPECT_EQ(Text(dlg, IDC_STATIC_PERCENT), percent) << "the percentage label is never written";
        EXPECT_TRUE(Text(dlg, IDC_STATIC_PERCENT).IsEmpty());
        dlg.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(m_Boxes.size(), 1u);
    const ShownBox& box = m_Boxes[0];
    EXPECT_EQ(box.text, "Download successful!");
    EXPECT_EQ(box.caption, AfxGetAppName());
    // The box's values were recorded while it was up, so a full bar and enabled controls here
    // prove that both were in place before the user answered the message.
    EXPECT_EQ(box.barPos, 10000);
    EXPECT_EQ(box.barHigh, 10000);
    EXPECT_TRUE(AllEnabled(box));
    EXPECT_EQ(box.enabled.size(), 12u);
    EXPECT_TRUE(box.deviceOpen) << "the device is closed only after the box";
    EXPECT_FALSE(deviceOpenAfter);
    const ProtocolModel model = Backend().Model(0);
    EXPECT_TRUE(model.Passed()) << model.Summary();
    EXPECT_EQ(model.Image(), image);
}

TEST_F(DownloadJob, FailedTransfersEndWithTheBarAtWhatWasSentAndTheDeviceOpen) {
    // The image makes 2048 reports of 8 bytes, and a full bar is 10000. After 4 reports the bar
    // stands at 4 * 10000 / 2048 = 19.5, cut to 19; after 1024 it stands at 5000.
    struct Case {
        const char* deviceList;
        long writesExpected;
        std::vector<int> bars;  // after each press of Download
    };
    // 4 and 1024 data reports reach the device; the legacy device gets nothing,
    // even right after a transfer that stopped halfway.
    const Case cases[] = {
        {"legacy2", 0, {0}}, {"primary:fail-write=5", 6, {19}}, {"primary:unplug=1025,legacy", 1026, {5000, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceList);
        Attach(c.deviceList);
        m_Boxes.clear();
        bool deviceOpenAfter = false;
        RunDialog([&](CKQ308UpdaterDlg& dlg) {
            LoadBin(dlg, Pattern());
            // In the last case the first press loses the primary device halfway. The second press
            // then finds the legacy device, sends it nothing and must leave the bar at 0, not at
            // the earlier 5000.
            for (std::size_t press = 0; press < c.bars.size(); ++press) {
                Command(dlg, IDOK);
                ASSERT_TRUE(WaitJobEnd(dlg));
            }
            deviceOpenAfter = dlg.GetDownloader().IsDeviceOpen() != 0;
            EXPECT_EQ(dlg.GetLockListSize(), 0);
            dlg.EndDialog(IDCANCEL);
        });
        ASSERT_EQ(m_Boxes.size(), c.bars.size());
        for (std::size_t press = 0; press < c.bars.size(); ++press) {
            EXPECT_EQ(m_Boxes[press].text, "Download error!");
            EXPECT_EQ(m_Boxes[press].barPos, c.bars[press]) << "download " << press + 1;
            EXPECT_TRUE(AllEnabled(m_Boxes[press]));
        }
        EXPECT_TRUE(deviceOpenAfter);
        // Index 0 is the first device in the list, so the last case counts the writes to the
        // primary device. The failing write is counted too: with fail-write=5 five get through and
        // the sixth fails.
        EXPECT_EQ(Backend().WriteCount(0), c.writesExpected);
    }
}

TEST_F(DownloadJob, ControlsKeepTheirOwnStateAndTheHiddenButtonStaysHidden) {
    Attach("primary");
    // The start values are the opposite of what is expected, so a callback that stops early cannot
    // pass.
    bool saveEnabledAfter = true, hexVisible = true, hexEnabled = false;
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        LoadBin(dlg, Pattern());
        // A control that was disabled before the job must still be disabled after it: unlocking
        // restores the former state and does not simply enable everything.
        dlg.GetDlgItem(IDC_BUTTON_SAVEAS)->EnableWindow(FALSE);
        Command(dlg, IDOK);
        ASSERT_TRUE(WaitJobEnd(dlg));
        saveEnabledAfter = dlg.GetDlgItem(IDC_BUTTON_SAVEAS)->IsWindowEnabled() != FALSE;
        hexVisible = dlg.GetDlgItem(IDC_BUTTON_OPENHEX)->IsWindowVisible() != FALSE;
        hexEnabled = dlg.GetDlgItem(IDC_BUTTON_OPENHEX)->IsWindowEnabled() != FALSE;
        EXPECT_EQ(dlg.GetLockListSize(), 0);
        dlg.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_FALSE(Enabled(m_Boxes[0], IDC_BUTTON_SAVEAS));
    EXPECT_TRUE(Enabled(m_Boxes[0], IDOK));
    EXPECT_FALSE(saveEnabledAfter);
    EXPECT_FALSE(hexVisible);
    EXPECT_TRUE(hexEnabled);
}

// While a job runs: every control is disabled, the bar follows the progress
// counter, a second Download starts nothing, and no close or file command
// gets through; once the job has ended the dialog closes.
TEST_F(DownloadJob, SecondClickCloseAndFileCommandsDuringAJobAreRefused) {
    Attach("primary");
    int barAfterJob = 0;
    const INT_PTR result = RunDialog([&](CKQ308UpdaterDlg& dlg) {
        LoadBin(dlg, Pattern());
        const CString checksum = Text(dlg, IDC_STATIC_CHECKSUM);
        // Closing the sleeper holds the job at its next sleep, so the commands below arrive in the
        // middle of the transfer.
        m_pSleeper->Close();
        Command(dlg, IDOK);
        ASSERT_TRUE(PumpUntil([&] { return m_pSleeper->Waiting(); }));
        // Transferring: locked, bar reset to 0 of 0..10000.
        EXPECT_FALSE(dlg.GetDlgItem(IDOK)->IsWindowEnabled());
        EXPECT_FALSE(dlg.GetDlgItem(IDCANCEL)->IsWindowEnabled());
        EXPECT_EQ(BarPos(dlg), 0);
        EXPECT_EQ(dlg.GetDlgItem(IDC_PROGRESS)->SendMessage(PBM_GETRANGE, FALSE, 0), 10000);

        Command(dlg, IDOK);                           // a second Download
        dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);  // the close box
        Command(dlg, IDCANCEL);                       // Escape
        m_FileAnswers.push_back(TempPath("other.bin"));
        // If this file were loaded, the checksum label would read 0033, which the comparison after
        // the job would catch.
        WriteFile(TempPath("other.bin"), std::vector<std::uint8_t>(3, 0x11));
        Command(dlg, IDC_BUTTON_OPENBIN);
        EXPECT_TRUE(dlg.IsModalRunning());
        EXPECT_EQ(m_FileRequests.size(), 1u) << "no file dialog during a job";
        // The refused command left its answer in the queue, where a later file dialog would take
        // it.
        m_FileAnswers.clear();

        // The timer copies the counter into the bar while the transfer runs.
        m_pSleeper->Open();
        // The job is not over until its box has been closed, so a Download or a close sent while
        // the box is up must still be refused.
        m_OnBox = [&](const ShownBox& box) {
            if (box.text == "Download successful!") {
                Command(dlg, IDOK);  // a click while the box is up
                dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
            }
        };
        ASSERT_TRUE(WaitJobEnd(dlg));
        barAfterJob = BarPos(dlg);
        EXPECT_EQ(Text(dlg, IDC_STATIC_CHECKSUM), checksum);
        Command(dlg, IDCANCEL);  // now the dialog closes
    });
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(m_Boxes.size(), 1u) << "one job, one message";
    EXPECT_EQ(m_Boxes[0].text, "Download successful!");
    EXPECT_EQ(Backend().OpenCount(0), 1);
    EXPECT_TRUE(Backend().Model(0).Passed()) << Backend().Model(0).Summary();
    EXPECT_EQ(barAfterJob, 10000);
}

// The progress timer is set and killed by the UI thread and drives the bar
// while the transfer runs.
TEST_F(DownloadJob, TheBarFollowsTheProgressCounterDuringTheTransfer) {
    Attach("primary");
    std::vector<int> seen;
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        LoadBin(dlg, Pattern());
        m_pSleeper->Close();
        Command(dlg, IDOK);
        ASSERT_TRUE(PumpUntil([&] { return m_pSleeper->Waiting(); }));
        // Let the transfer run in steps, holding it to see the bar follow.
        for (int step = 0; step < 3; ++step) {
            // The target is worked out while the job is held, before more sleeps are allowed. With
            // 600 already passed it becomes 900.
            const int target = m_pSleeper->Passed() + 300;
            m_pSleeper->Allow(300);
            // Once the target is reached and the job waits again, the progress counter stands
            // still, so the value read next is the one the bar has to reach.
            ASSERT_TRUE(PumpUntil([&] { return m_pSleeper->Passed() == target && m_pSleeper->Waiting(); }));
            const int progress = dlg.GetDownloader().GetProgress();
            EXPECT_TRUE(PumpUntil([&] { return BarPos(dlg) == progress; })) << "the timer moves the bar";
            seen.push_back(BarPos(dlg));
            EXPECT_EQ(BarPos(dlg), progress);
        }
        m_pSleeper->Open();
        ASSERT_TRUE(WaitJobEnd(dlg));
        dlg.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_GT(seen.back(), 0);
    // A value below 10000 means the transfer was still under way, so the bar moved during it and
    // not just at its end.
    EXPECT_LT(seen.back(), 10000);
}

}  // namespace
}  // namespace kq308::guitest
