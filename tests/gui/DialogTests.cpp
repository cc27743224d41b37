// The main dialog's start state, its file commands and the About box.
#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScreen>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "GuiFixture.h"
#include "res/DialogTemplate.h"
#include "tests/support/ReadFile.h"
#include "ui/qt/QtWindow.h"

namespace kq308::guitest {
namespace {

using kq308::test::ReadAll;

using MainDialog = DialogTest;

// The callback inspects the dialog while it is up and then ends it. Expected positions are worked
// out again from the live font and the template instead of being stored as pixels, so they hold
// for whatever font metrics the platform gives.
TEST_F(MainDialog, StartsEmptyCentredWithFocusOnDownloadAndControlsAtTheirTemplatePositions) {
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        QWidget* window = ui::qtbackend::WidgetOf(&dlg);
        EXPECT_EQ(dlg.GetWindowText(), "Download 16k 0e8f/310d 8bytes");
        EXPECT_TRUE(Text(dlg, IDC_EDIT_FILENAME).IsEmpty());
        EXPECT_TRUE(Text(dlg, IDC_STATIC_CHECKSUM).IsEmpty()) << "not the template's 0000";
        EXPECT_TRUE(Text(dlg, IDC_STATIC_PERCENT).IsEmpty()) << "not the template's 0%";
        EXPECT_EQ(BarPos(dlg), 0);
        EXPECT_FALSE(dlg.GetDlgItem(IDC_BUTTON_OPENHEX)->IsWindowVisible());
        EXPECT_TRUE(dlg.GetDlgItem(IDOK)->IsWindowVisible());
        // Focus arrives through the event loop, so it is waited for first; the ASSERT then stops
        // the callback before a null window is used.
        PumpUntil([] { return CWnd::GetFocus() != nullptr; });
        ASSERT_NE(CWnd::GetFocus(), nullptr);
        EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), IDOK);
        EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";

        // Centred on the screen.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        CRect rect;
        dlg.GetWindowRect(&rect);
        // Both centres are whole numbers, so rounding can move each side by a pixel, and 2 pixels
        // cover that. A window from 101 to 500 has its centre at 601 / 2 = 300.
        EXPECT_LE(std::abs((rect.left + rect.right) / 2 - screen.center().x()), 2);
        EXPECT_LE(std::abs((rect.top + rect.bottom) / 2 - screen.center().y()), 2);

        // Dialog units through the font's own metrics: 4 units across one
        // average character, 8 down one character height.
        const QFontMetrics metrics(window->font());
        EXPECT_EQ(window->font().pointSize(), 10);
        // The average character is the width of the 52 letters divided by 52, kept as a fraction.
        // If they take 390 pixels, baseX is 7.5 and a control at x = 80 units is expected at 80 *
        // 7.5 / 4 = 150 pixels.
        const double baseX =
            metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
        const double baseY = metrics.height();
        CRect client;
        dlg.GetClientRect(&client);
        // An error in baseX is multiplied by 441 / 4 across the client area, so the tolerance of
        // 110.25 pixels allows the average width to be off by one whole pixel.
        EXPECT_NEAR(client.Width(), 441 * baseX / 4, 441 / 4.0);
        EXPECT_NEAR(client.Height(), 120 * baseY / 8, 2);
        const auto* t = kq308::res::FindDialogTemplate(IDD_KQ308UPDATER_DIALOG);
        ASSERT_NE(t, nullptr);
        int controls = 0;
        for (const auto& item : t->items) {
            // The id -1 does not tell one item from another, so such items cannot be looked up
            // here; the count of child windows below takes in more than these 9.
            if (item.id == -1) continue;
            SCOPED_TRACE(item.id);
            const QRect g = Widget(dlg, item.id)->geometry();
            // Half a pixel of rounding in baseX grows to x / 8 pixels at x units, and one more
            // pixel covers rounding the product. At x = 80 that makes 80 / 8 + 1 = 11 pixels.
            EXPECT_NEAR(g.x(), item.x * baseX / 4, 1 + item.x / 8.0);
            EXPECT_NEAR(g.y(), item.y * baseY / 8, 1);
            EXPECT_NEAR(g.width(), item.cx * baseX / 4, 1 + item.cx / 8.0);
            EXPECT_NEAR(g.height(), item.cy * baseY / 8, 1);
            // QRect::right() and bottom() give the last pixel inside the rectangle, x + width - 1,
            // so a control that ends exactly at the client edge still passes.
            EXPECT_TRUE(client.Width() >= g.right() && client.Height() >= g.bottom());
            ++controls;
        }
        EXPECT_EQ(controls, 9);
        int children = 0;
        // The callback has no captures because it must convert to a plain function pointer, so the
        // counter travels in the LPARAM. The comma expression counts the child and then returns
        // TRUE, which keeps the enumeration going.
        AfxEnumChildWindows(
            dlg.m_hWnd, [](HWND, LPARAM n) -> BOOL { return ++*reinterpret_cast<int*>(n), TRUE; },
            reinterpret_cast<LPARAM>(&children));
        EXPECT_EQ(children, 12);
        dlg.EndDialog(IDCANCEL);
    });
}

// Each route ends the dialog, so each gets its own run: 0 sends Escape, 1 closes the window, 2
// clicks the Exit button. The callback does not call EndDialog, so the result comes from the route
// itself.
TEST_F(MainDialog, EscapeCloseBoxAndExitEndItWithCancel) {
    for (int route = 0; route < 3; ++route) {
        SCOPED_TRACE(route);
        const INT_PTR result = RunDialog([&](CKQ308UpdaterDlg& dlg) {
            if (route == 0) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(ui::qtbackend::WidgetOf(&dlg), &press);
            } else if (route == 1) {
                ui::qtbackend::WidgetOf(&dlg)->close();
            } else {
                Widget(dlg, IDCANCEL)->setFocus();
                static_cast<QAbstractButton*>(Widget(dlg, IDCANCEL))->click();
            }
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_TRUE(m_Boxes.empty());
    }
}

// The checksum is the sum of the image's bytes, cut to 16 bits and shown as four hex digits. 16384
// bytes of 01 add up to 0x4000; 16384 bytes of FF add up to 0x3FC000, of which C000 is shown. A
// short file counts only its own bytes, so a single AB gives 00AB.
TEST_F(MainDialog, OpenBinFileShowsThePathAndTheChecksum) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* checksum;
    };
    // Two bytes more than the image holds. If they were counted, 0x77 + 0x99 = 0x110 would turn
    // 4000 into 4110.
    std::vector<std::uint8_t> longer(kImageSize, 0x01);
    longer.push_back(0x77);
    longer.push_back(0x99);
    const Case cases[] = {
        {"empty", {}, "0000"},
        {"one byte", {0xAB}, "00AB"},
        {"16384 x 01", std::vector<std::uint8_t>(kImageSize, 0x01), "4000"},
        {"bytes past the image", longer, "4000"},
        {"16384 x FF", std::vector<std::uint8_t>(kImageSize, 0xFF), "C000"},
    };
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string path = TempPath(std::string(c.name) + ".bin");
            WriteFile(path, c.bytes);
            // The answer has to be queued before the command, because the command opens its file
            // dialog and takes the path from this queue.
            m_FileAnswers.push_back(path);
            Command(dlg, IDC_BUTTON_OPENBIN);
            EXPECT_EQ(Text(dlg, IDC_STATIC_CHECKSUM), c.checksum);
            EXPECT_EQ(Text(dlg, IDC_EDIT_FILENAME), path);
            EXPECT_TRUE(Text(dlg, IDC_STATIC_PERCENT).IsEmpty());
        }
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_TRUE(m_Boxes.empty());
    ASSERT_FALSE(m_FileRequests.empty());
    const ui::test::FileDialogRequest& first = m_FileRequests.front();
    EXPECT_TRUE(first.bOpenFileDialog);
    EXPECT_EQ(first.defExt, "*.bin");
    EXPECT_EQ(first.flags, 6u);
    EXPECT_EQ(first.filter, "KQ308 Firmware Update File (*.bin)|*.bin|All files (*.*)|*.*||");
    EXPECT_TRUE(first.fileName.IsEmpty());
    // Request 0 was made before any path was known; request 1 belongs to the second case and
    // starts from the first case's file.
    EXPECT_EQ(m_FileRequests[1].fileName, TempPath("empty.bin")) << "the initial name is the last path";
}

// An empty answer stands for a cancelled dialog. A checksum and typed text are put in place first,
// so a command that carried on after the cancel would visibly replace one of them.
TEST_F(MainDialog, CancelledFileDialogsChangeNothingNotEvenTypedText) {
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        LoadBin(dlg, {0x01, 0x02});
        dlg.GetDlgItem(IDC_EDIT_FILENAME)->SetWindowText("typed by hand");
        for (int command : {IDC_BUTTON_OPENBIN, IDC_BUTTON_SAVEAS, IDC_BUTTON_OPENHEX}) {
            SCOPED_TRACE(command);
            m_FileAnswers.push_back("");
            Command(dlg, command);
            EXPECT_EQ(Text(dlg, IDC_EDIT_FILENAME), "typed by hand");
            EXPECT_EQ(Text(dlg, IDC_STATIC_CHECKSUM), "0003");
        }
        // The file dialog starts from the member, not from the typed text.
        EXPECT_EQ(m_FileRequests.back().fileName, TempPath("image.bin"));
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(m_FileRequests.size(), 4u);
    EXPECT_TRUE(m_Boxes.empty());
}

// Three kinds of unreadable input are tried: a missing file without an image loaded, then a folder
// and a damaged HEX file after AB is loaded. Both the empty and the loaded state must survive.
TEST_F(MainDialog, FilesThatCannotBeReadAreReportedAndTheTextsStay) {
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        const std::string missing = TempPath("missing.bin");
        // Before any image: nothing is shown, the image stays untouched.
        m_FileAnswers.push_back(missing);
        Command(dlg, IDC_BUTTON_OPENBIN);
        EXPECT_TRUE(Text(dlg, IDC_EDIT_FILENAME).IsEmpty());
        EXPECT_TRUE(Text(dlg, IDC_STATIC_CHECKSUM).IsEmpty());
        // The untouched image is 16384 bytes of FF, whose sum is C000 in 16 bits, although the
        // label still shows nothing.
        EXPECT_EQ(dlg.GetDownloader().GetChecksum(), 0xC000);
        EXPECT_FALSE(dlg.GetDownloader().IsFileLoaded());

        LoadBin(dlg, {0xAB});
        const CString loadedPath = Text(dlg, IDC_EDIT_FILENAME);
        m_FileAnswers.push_back(TempPath(""));  // a folder
        Command(dlg, IDC_BUTTON_OPENBIN);
        const std::string badHex = TempPath("bad.hex");
        // The first record is valid: 04+00+00+00+01+02+03+04 is 0E, and 0E + F2 leaves a zero low
        // byte. The second announces two data bytes but has just one byte, 41, after its type.
        // With a good record in front, a partly applied import would change the checksum. The
        // temporary stream closes at the end of the statement, before the command reads the file.
        std::ofstream(badHex) << ":0400000001020304F2\n:0200000041\n";
        m_FileAnswers.push_back(badHex);
        Command(dlg, IDC_BUTTON_OPENHEX);
        EXPECT_EQ(Text(dlg, IDC_EDIT_FILENAME), loadedPath);
        EXPECT_EQ(Text(dlg, IDC_STATIC_CHECKSUM), "00AB");
        EXPECT_EQ(dlg.GetDownloader().GetChecksum(), 0xAB) << "the image is unchanged";
        dlg.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(m_Boxes.size(), 3u);
    EXPECT_NE(m_Boxes[0].text.find(TempPath("missing.bin")), std::string::npos) << m_Boxes[0].text;
    EXPECT_NE(m_Boxes[2].text.find("bad.hex"), std::string::npos) << m_Boxes[2].text;
    EXPECT_NE(m_Boxes[2].text.find('2'), std::string::npos) << "names the line: " << m_Boxes[2].text;
    for (const ShownBox& box : m_Boxes) {
        EXPECT_EQ(box.caption, AfxGetAppName());
        // File commands run in the UI thread and report from there, unlike the messages of a
        // download job.
        EXPECT_FALSE(box.fromWorker);
        EXPECT_EQ(box.type & MB_ICONSTOP, static_cast<UINT>(MB_ICONSTOP));
    }
}

// The import puts four bytes into an image that is otherwise FF, so the checksum is 0xC000 - 4 *
// 0xFF + (1 + 2 + 3 + 4) = 0xBC0E.
TEST_F(MainDialog, OpenHexFileImportsIntoTheImage) {
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        const std::string path = TempPath("four.hex");
        std::ofstream(path) << ":0400000001020304F2\n:00000001FF\n";
        m_FileAnswers.push_back(path);
        Command(dlg, IDC_BUTTON_OPENHEX);
        EXPECT_EQ(Text(dlg, IDC_STATIC_CHECKSUM), "BC0E");
        EXPECT_EQ(Text(dlg, IDC_EDIT_FILENAME), path);
        EXPECT_TRUE(dlg.GetDownloader().IsFileLoaded());
        dlg.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(m_FileRequests.size(), 1u);
    EXPECT_TRUE(m_FileRequests[0].bOpenFileDialog);
    EXPECT_EQ(m_FileRequests[0].defExt, "*.hex");
    EXPECT_EQ(m_FileRequests[0].filter, "KQ308 Firmware Update File (*.hex)|*.hex|All files (*.*)|*.*||");
}

// "All files" lets any file through the one visible open command: a HEX file
// must be imported as the hidden HEX command imports it (same image, texts and
// box), never read as an image of ASCII text; every other file stays raw.
TEST_F(MainDialog, OpenBinFileImportsHexFilesAsTheHexCommandDoes) {
    struct Seen {
        CString path, checksum;
        std::vector<std::uint8_t> image;
        int loaded = 0;
        std::size_t boxes = 0;
    };
    const auto state = [&](CKQ308UpdaterDlg& dlg) {
        const std::uint8_t* image = dlg.GetDownloader().GetImage();
        // The image is copied out because the next load changes it. The box count is a running
        // total, not the number for this command.
        return Seen{Text(dlg, IDC_EDIT_FILENAME), Text(dlg, IDC_STATIC_CHECKSUM),
                    std::vector<std::uint8_t>(image, image + kImageSize), dlg.GetDownloader().IsFileLoaded(),
                    m_Boxes.size()};
    };
    struct Case {
        const char* name;
        std::string content;
        const char* checksum;  // shown afterwards
    };
    // Name and content vary independently: an upper-case extension with CR LF line ends, then
    // records under a .bin name, once behind an empty line and two spaces. The good files give
    // BC0E because an import starts from an image of FF, not from the AB loaded before it.
    const Case cases[] = {
        {"four.hex", ":0400000001020304F2\n:00000001FF\n", "BC0E"},
        {"FOUR.IHEX", ":0400000001020304F2\r\n:00000001FF\r\n", "BC0E"},
        {"four-named-raw.bin", "\n  :0400000001020304F2\n:00000001FF\n", "BC0E"},
        // A bad file: the box names it and its line, the image and texts stay.
        {"bad.hex", ":0400000001020304F2\n:0200000041\n", "00AB"},
        {"bad-named-raw.bin", ":0400000001020304F2\n:0200000041\n", "00AB"},
    };
    std::vector<Seen> viaHex, viaBin;
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        for (int command : {IDC_BUTTON_OPENHEX, IDC_BUTTON_OPENBIN}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                // Both commands start from the same image, which makes their results comparable,
                // and 00AB afterwards shows that a bad file changed nothing.
                LoadBin(dlg, {0xAB});
                const std::string path = TempPath(c.name);
                std::ofstream(path, std::ios::binary) << c.content;
                m_FileAnswers.push_back(path);
                Command(dlg, command);
                EXPECT_EQ(Text(dlg, IDC_STATIC_CHECKSUM), c.checksum);
                (command == IDC_BUTTON_OPENHEX ? viaHex : viaBin).push_back(state(dlg));
            }
        }
        dlg.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(viaBin.size(), viaHex.size());
    for (std::size_t i = 0; i < viaBin.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(viaBin[i].path, viaHex[i].path);
        EXPECT_EQ(viaBin[i].checksum, viaHex[i].checksum);
        EXPECT_EQ(viaBin[i].image, viaHex[i].image);
        EXPECT_EQ(viaBin[i].loaded, viaHex[i].loaded);
        // Both sides come from running totals. The HEX pass ends at 2 boxes, so the fourth case of
        // the BIN pass, at 3, becomes 3 - 2 = 1, the same as the HEX total after its fourth case.
        EXPECT_EQ(viaBin[i].boxes - viaHex.back().boxes, viaHex[i].boxes) << "the same boxes";
    }
    // One box per bad file and command, each naming the file and line 2.
    ASSERT_EQ(m_Boxes.size(), 4u);
    const char* badNames[] = {"bad.hex", "bad-named-raw.bin", "bad.hex", "bad-named-raw.bin"};
    for (std::size_t i = 0; i < m_Boxes.size(); ++i) {
        EXPECT_NE(m_Boxes[i].text.find(badNames[i]), std::string::npos) << m_Boxes[i].text;
        EXPECT_NE(m_Boxes[i].text.find("line 2"), std::string::npos) << m_Boxes[i].text;
        EXPECT_EQ(m_Boxes[i].type & MB_ICONSTOP, static_cast<UINT>(MB_ICONSTOP));
    }
    EXPECT_EQ(m_Boxes[0].text, m_Boxes[2].text);
    EXPECT_EQ(m_Boxes[1].text, m_Boxes[3].text);
}

// A raw image may begin with 0x3A (':'); unless its first line is a record it
// is read byte for byte, whatever its name.
TEST_F(MainDialog, OpenBinFileReadsARawImageBeginningWithAColonRaw) {
    // The byte after the colon, 02, is not a hex digit character, so the first line is no record.
    // The 0A ends that line, and the next one starts with the characters :0, which must not make
    // the file HEX either.
    std::vector<std::uint8_t> code = {0x3A, 0x02, 0x00, 0x10, 0xE4, 0xF5, 0x90, 0x0A, 0x3A, 0x30};
    code.resize(kImageSize, 0x00);
    int sum = 0;
    for (std::uint8_t b : code) sum += b;
    char expected[8];
    // The mask limits the text to four digits, which fit the buffer with their final null. The ten
    // code bytes add up to 809, so the expected text is 0329.
    std::snprintf(expected, sizeof expected, "%.4X", sum & 0xFFFF);
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        for (const char* name : {"colon.bin", "colon"}) {
            SCOPED_TRACE(name);
            const std::string path = TempPath(name);
            WriteFile(path, code);
            m_FileAnswers.push_back(path);
            Command(dlg, IDC_BUTTON_OPENBIN);
            EXPECT_EQ(Text(dlg, IDC_STATIC_CHECKSUM), expected);
            EXPECT_EQ(Text(dlg, IDC_EDIT_FILENAME), path);
            const std::uint8_t* image = dlg.GetDownloader().GetImage();
            EXPECT_EQ(std::vector<std::uint8_t>(image, image + kImageSize), code);
        }
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_TRUE(m_Boxes.empty());
}

TEST_F(MainDialog, SaveAsUsesASaveDialogThatAsksBeforeOverwriting) {
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        // Without an image: the untouched image, the checksum label as it was.
        const std::string first = TempPath("untouched.bin");
        // The file already there is longer than the image, 20000 bytes against 16384, so a save
        // that did not cut it short would leave zeros at its end.
        WriteFile(first, std::vector<std::uint8_t>(20000, 0x00));
        dlg.GetDlgItem(IDC_EDIT_FILENAME)->SetWindowText("typed");
        m_FileAnswers.push_back(first);
        Command(dlg, IDC_BUTTON_SAVEAS);
        EXPECT_EQ(ReadAll(first), std::vector<std::uint8_t>(kImageSize, 0xFF));
        EXPECT_EQ(Text(dlg, IDC_EDIT_FILENAME), first);
        EXPECT_TRUE(Text(dlg, IDC_STATIC_CHECKSUM).IsEmpty());

        // A path that cannot be written: reported, the edit box keeps its text.
        dlg.GetDlgItem(IDC_EDIT_FILENAME)->SetWindowText("typed again");
        m_FileAnswers.push_back(TempPath("no/such/folder/x.bin"));
        Command(dlg, IDC_BUTTON_SAVEAS);
        EXPECT_EQ(Text(dlg, IDC_EDIT_FILENAME), "typed again");
        dlg.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(m_FileRequests.size(), 2u);
    for (const auto& request : m_FileRequests) {
        EXPECT_FALSE(request.bOpenFileDialog) << "a save dialog";
        EXPECT_TRUE(request.flags & OFN_OVERWRITEPROMPT);
        EXPECT_EQ(request.defExt, "*.bin");
    }
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_NE(m_Boxes[0].text.find("no/such/folder/x.bin"), std::string::npos) << m_Boxes[0].text;
}

// The last good path is kept apart from the text in the edit box. The test sees it through the
// initial name given to the next file dialog.
TEST_F(MainDialog, AFailedSaveKeepsTheLastGoodPathForTheNextFileDialog) {
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        LoadBin(dlg, {0x01});
        const std::string good = TempPath("image.bin");
        dlg.GetDlgItem(IDC_EDIT_FILENAME)->SetWindowText("typed by hand");
        m_FileAnswers.push_back(TempPath("no/such/folder/x.bin"));
        Command(dlg, IDC_BUTTON_SAVEAS);
        ASSERT_EQ(m_Boxes.size(), 1u) << "the failed save is reported";
        // Both file dialogs start from the last good path, not from the typed
        // text nor from the path that failed.
        m_FileAnswers.push_back("");
        Command(dlg, IDC_BUTTON_SAVEAS);
        m_FileAnswers.push_back("");
        Command(dlg, IDC_BUTTON_OPENBIN);
        // Request 0 came from LoadBin, 1 from the failed save, 2 from the cancelled save and 3
        // from the cancelled open.
        ASSERT_EQ(m_FileRequests.size(), 4u);
        EXPECT_EQ(m_FileRequests[2].fileName, good);
        EXPECT_EQ(m_FileRequests[3].fileName, good);

        // A save that works takes its path.
        const std::string saved = TempPath("saved.bin");
        m_FileAnswers.push_back(saved);
        Command(dlg, IDC_BUTTON_SAVEAS);
        EXPECT_EQ(Text(dlg, IDC_EDIT_FILENAME), saved);
        m_FileAnswers.push_back("");
        Command(dlg, IDC_BUTTON_OPENBIN);
        EXPECT_EQ(m_FileRequests.back().fileName, saved);
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(m_Boxes.size(), 1u);
}

// The item is sent as WM_SYSCOMMAND with the id read from the menu. The About box is modal, so
// SendMessage returns only after the hook has closed it, and the count can be read straight
// afterwards.
TEST_F(MainDialog, AboutItemEndsTheSystemMenuAndOpensTheAboutBox) {
    int aboutAfter0x11 = 0;
    bool stillOpen = false;
    CString aboutCaption, aboutLabel;
    int aboutFocus = 0;
    // This hook runs while the About box is up. It does the counting itself and has to click OK at
    // the end, or the box would stay open and hold up the main dialog.
    m_OnAbout = [&](CDialog& about) {
        ++m_nAboutShown;
        aboutCaption = about.GetWindowText();
        PumpUntil([] { return CWnd::GetFocus() != nullptr; });
        if (CWnd* focus = CWnd::GetFocus()) aboutFocus = focus->GetDlgCtrlID();
        AfxEnumChildWindows(
            about.m_hWnd,
            [](HWND h, LPARAM out) -> BOOL {
                CString text = CWnd::FromHandle(h)->GetWindowText();
                if (text == "Tarvik") *reinterpret_cast<CString*>(out) = text;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&aboutLabel));
        static_cast<QAbstractButton*>(ui::qtbackend::WidgetOf(about.GetDlgItem(IDOK)))->click();
    };
    const INT_PTR result = RunDialog([&](CKQ308UpdaterDlg& dlg) {
        CMenu* menu = dlg.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        const int count = menu->GetMenuItemCount();
        ASSERT_GE(count, 3);
        EXPECT_EQ(menu->GetMenuState(count - 2) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
        EXPECT_EQ(menu->GetMenuString(count - 1), "About Tarvik(&A)...");
        EXPECT_EQ(menu->GetMenuItemID(count - 1), 0x0010u);

        dlg.SendMessage(WM_SYSCOMMAND, menu->GetMenuItemID(count - 1), 0);
        EXPECT_EQ(m_nAboutShown, 1);
        // The system uses the low four bits of a WM_SYSCOMMAND id for itself, so 0x0011 must act
        // as the same item: 0x0011 & 0xFFF0 = 0x0010.
        dlg.SendMessage(WM_SYSCOMMAND, 0x0011, 0);
        aboutAfter0x11 = m_nAboutShown;
        // This is read before the SC_CLOSE below ends the dialog; afterwards it could no longer
        // tell whether About had closed it.
        stillOpen = dlg.IsModalRunning() != FALSE;
        EXPECT_TRUE(Text(dlg, IDC_EDIT_FILENAME).IsEmpty());
        // A system command of the system's own goes to the default handling.
        dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    EXPECT_EQ(aboutAfter0x11, 2);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(aboutCaption, "About Tarvik");
    EXPECT_EQ(aboutLabel, "Tarvik");
    EXPECT_EQ(aboutFocus, IDOK);
}

// SetTimer takes any UINT interval; one beyond what the toolkit's int holds is
// the longest interval, not a refused timer.
TEST_F(MainDialog, ATimerLongerThanTheLargestIntervalStillStarts) {
    UINT_PTR started = 0;
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        // The interval is 4294967295 milliseconds, above the largest 32-bit int of 2147483647, and
        // a plain conversion would make it -1. SetTimer returns 0 on failure, so getting the id 77
        // back proves that the timer started.
        started = dlg.SetTimer(77, 0xFFFFFFFFu, nullptr);
        dlg.KillTimer(77);
        ui::qtbackend::WidgetOf(&dlg)->close();
    });
    EXPECT_EQ(started, 77u);
}

}  // namespace
}  // namespace kq308::guitest
