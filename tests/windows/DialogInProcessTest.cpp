// What Wine answers only inside the process that owns the window: the dialog
// font, the system menu, the icons; and the in-memory template's font fields.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/KQ308UpdaterDlg.h"
#include "res/DialogTemplate.h"
#include "res/Resource.h"
#include "platform/UiLanguage.h"
#include "res/i18n/Tr.h"
#include "ui/TestHooks.h"
#include "ui/win32/Win32DialogTemplate.h"

namespace {

// Three of the tests run real modal dialogs in this process and inspect them from a callback set
// with SetDialogShownObserver. The callback reads the live window into locals of the test, then
// calls EndDialog so that DoModal returns, and most expectations run afterwards on the copied
// values. The remaining test opens no window and decodes a template's words in memory. The
// observer, the language and g_app.m_pMainWnd outlive a single dialog, so the dialog tests clear
// the observer and main window pointer and go back to "C" where they changed the language.
CWinApp g_app;  // the dialog loads its icon through the application object

// Filled by the observer while the window exists and checked after DoModal has returned. The
// defaults are the failing values, so an observer that never ran fails the checks.
struct Seen {
    LOGFONTA font{};
    bool fontRead = false;
    int menuCount = 0;
    std::string lastItem;
    UINT lastId = 0;
    UINT beforeLastState = 0;
    bool hasClose = false;
    HICON big = nullptr, small = nullptr, drag = nullptr;
    int iconWidth = 0;
    bool paintedMinimised = false;
};

TEST(DialogInProcess, FontSystemMenuAndIcons) {
    ASSERT_TRUE(AfxWinInit(0, nullptr));
    kq308::i18n::SetLanguage("C");  // the template's English whatever Wine's language
    Seen seen;
    // The lambda holds seen by reference, so it has to be unregistered before this test's locals
    // go away.
    ui::test::SetDialogShownObserver([&](CDialog& dialog) {
        HWND h = dialog.m_hWnd;
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(h, WM_GETFONT, 0, 0));
        seen.fontRead = font && GetObjectA(font, sizeof seen.font, &seen.font) != 0;
        // FALSE returns the window's current copy of the menu. TRUE would reset it to the system
        // default and drop the appended item.
        HMENU menu = ::GetSystemMenu(h, FALSE);
        seen.menuCount = GetMenuItemCount(menu);
        char text[128] = {};
        // Positions count from zero: with 9 items the About entry is at 8, the separator at 7 and
        // the system's own items at 0 to 6.
        GetMenuStringA(menu, static_cast<UINT>(seen.menuCount - 1), text, sizeof text, MF_BYPOSITION);
        seen.lastItem = text;
        seen.lastId = ::GetMenuItemID(menu, seen.menuCount - 1);
        seen.beforeLastState = ::GetMenuState(menu, static_cast<UINT>(seen.menuCount - 2), MF_BYPOSITION);
        for (int i = 0; i < seen.menuCount - 2; ++i)
            if (::GetMenuItemID(menu, i) == SC_CLOSE) seen.hasClose = true;
        seen.big = reinterpret_cast<HICON>(SendMessageA(h, WM_GETICON, ICON_BIG, 0));
        seen.small = reinterpret_cast<HICON>(SendMessageA(h, WM_GETICON, ICON_SMALL, 0));
        seen.drag = reinterpret_cast<HICON>(SendMessageA(h, WM_QUERYDRAGICON, 0, 0));
        ICONINFO info{};
        // GetIconInfo hands over new bitmaps that the caller must delete. A monochrome icon has no
        // colour bitmap; its mask is double height but has the right width, so either one gives
        // the icon's width.
        if (seen.big && GetIconInfo(seen.big, &info)) {
            BITMAP bitmap{};
            GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
            seen.iconWidth = bitmap.bmWidth;
            if (info.hbmColor) DeleteObject(info.hbmColor);
            if (info.hbmMask) DeleteObject(info.hbmMask);
        }
        // The minimised window paints the icon itself.
        ShowWindow(h, SW_MINIMIZE);
        // RDW_UPDATENOW has WM_PAINT handled before the call returns, so the painting code runs
        // while the window is still minimised and before EndDialog.
        seen.paintedMinimised = IsIconic(h) && RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        dialog.EndDialog(IDCANCEL);
    });
    {
        CKQ308UpdaterDlg dialog;
        // The pointer refers to a stack object, so it is cleared before the block ends and the
        // dialog is destroyed.
        g_app.m_pMainWnd = &dialog;
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        g_app.m_pMainWnd = nullptr;
    }
    ui::test::SetDialogShownObserver(nullptr);

    ASSERT_TRUE(seen.fontRead);
    HDC screen = GetDC(nullptr);
    // Points become pixels at 72 points to the inch: at 96 dpi, 10 * 96 / 72 rounds to 13, so
    // lfHeight is -13. The minus sign means character height rather than cell height.
    EXPECT_EQ(seen.font.lfHeight, -MulDiv(10, GetDeviceCaps(screen, LOGPIXELSY), 72));
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(seen.font.lfWeight, 400);
    EXPECT_FALSE(seen.font.lfItalic);

    EXPECT_TRUE(seen.hasClose) << "the system's own items come first";
    EXPECT_TRUE(seen.beforeLastState & MF_SEPARATOR);
    EXPECT_EQ(seen.lastItem, "About Tarvik(&A)...");
    // Windows uses the low four bits of a system command itself, so an added id must have them
    // clear and stay below 0xF000; 0x0010 does both.
    EXPECT_EQ(seen.lastId, 0x0010u);

    ASSERT_NE(seen.big, nullptr);
    // These compare handles, not pictures: a second load of the same icon could look equal and
    // still fail.
    EXPECT_EQ(seen.small, seen.big) << "one icon, set as big and as small";
    EXPECT_EQ(seen.drag, seen.big);
    EXPECT_EQ(seen.iconWidth, GetSystemMetrics(SM_CXICON)) << "loaded at the standard icon size";
    EXPECT_TRUE(seen.paintedMinimised);
}

// The font fields as the dialog manager reads them, decoded here on their own.
TEST(DialogInProcess, TemplatesCarryTheirFontSizeWeightAndCharacterSet) {
    struct Expected {
        int id;
        WORD pointSize, weight;
        BYTE charset;
        WORD items;
    };
    for (const Expected& e : {Expected{102, 10, 400, 134, 12}, Expected{100, 9, 0, 0, 3}}) {
        const auto* source = kq308::res::FindDialogTemplate(e.id);
        ASSERT_NE(source, nullptr);
        // The dialog manager wants the template on a DWORD boundary, which a vector of DWORD
        // gives; the fields are then read as 16-bit words.
        const std::vector<DWORD> storage = ui::win32::BuildDialogTemplate(*source);
        const auto* words = reinterpret_cast<const WORD*>(storage.data());
        // Version 1 followed by 0xFFFF marks the extended template. Its fixed part then has the
        // help id in words 2-3, the extended style in 4-5, the style in 6-7, the item count in 8
        // and the rectangle in 9-12.
        ASSERT_EQ(words[0], 1);
        ASSERT_EQ(words[1], 0xFFFF);
        DWORD style = 0;
        std::memcpy(&style, &words[6], sizeof style);
        // The font fields exist only when this style bit is set; without it the words read after
        // the caption would belong to something else.
        EXPECT_TRUE(style & DS_SETFONT) << e.id;
        EXPECT_EQ(words[8], e.items) << e.id;
        std::size_t at = 13;        // past cDlgItems, x, y, cx, cy
        // A lone zero word means no menu, and likewise the default class below, so each takes
        // exactly one word and the caption starts at word 15.
        EXPECT_EQ(words[at++], 0);  // menu
        EXPECT_EQ(words[at++], 0);  // class
        // The increment also steps over the terminator: a caption of three characters moves on by
        // four words, an empty one by one, and the point size comes next.
        while (words[at++] != 0) {
        }  // caption
        EXPECT_EQ(words[at++], e.pointSize) << e.id;
        EXPECT_EQ(words[at++], e.weight) << e.id;
        // Italic is the low byte and the character set the high byte of one little-endian word:
        // 134 without italic reads as 0x8600.
        const WORD italicAndCharset = words[at++];
        EXPECT_EQ(italicAndCharset & 0xFF, 0) << e.id;
        EXPECT_EQ(italicAndCharset >> 8, e.charset) << e.id;
    }
}

// Each static and button text of both dialogs, in every language and the
// pseudo-language, drawn with the control's font, fits the control's client
// rectangle (buttons: less the frame the system draws inside it).
TEST(DialogInProcess, EveryTextFitsItsControlInEveryLanguage) {
    ASSERT_TRUE(AfxWinInit(0, nullptr));
    std::vector<std::string> languages{"C"};
    for (std::string_view code : kq308::i18n::AvailableLanguages()) languages.emplace_back(code);
    std::ostringstream clipped, tight;
    int measured = 0;
    std::string language;
    // Called for the main dialog and again, nested, for the About box, so both add to the same
    // counter and text streams.
    ui::test::SetDialogShownObserver([&](CDialog& dialog) {
        HWND h = dialog.m_hWnd;
        for (HWND child = GetWindow(h, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t className[32] = {};
            GetClassNameW(child, className, 32);
            const bool button = _wcsicmp(className, L"button") == 0;
            if (!button && _wcsicmp(className, L"static") != 0) continue;
            const LONG style = GetWindowLongW(child, GWL_STYLE);
            // The static type is a number in the low bits, not a flag, hence the mask. Buttons are
            // left out of this test because the same bits mean something else for them.
            if (!button && (style & SS_TYPEMASK) == SS_ICON) continue;
            wchar_t text[256] = {};
            // A control without text is not counted, so a label that came up empty shows as a
            // count below ten.
            if (GetWindowTextW(child, text, 256) <= 0) continue;
            HDC dc = GetDC(child);
            HFONT font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
            // A fresh DC has the system font selected; measuring without this would give the size
            // in the wrong font. The old font goes back before the DC is released.
            HGDIOBJ old = SelectObject(dc, font);
            RECT needed{0, 0, 0, 0};
            // Normally "&A" draws an underlined A and the ampersand takes no width. A static with
            // SS_NOPREFIX shows it literally, so it must be measured too.
            const UINT prefix = !button && (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
            // DT_CALCRECT draws nothing and only widens the rectangle to the size the text needs.
            DrawTextW(dc, text, -1, &needed, DT_CALCRECT | DT_SINGLELINE | prefix);
            SelectObject(dc, old);
            ReleaseDC(child, dc);
            RECT room{};
            GetClientRect(child, &room);
            // Negative amounts shrink each side by two edges: with an edge of 2 pixels, a button
            // 100 wide leaves 92 for its text.
            if (button) InflateRect(&room, -2 * GetSystemMetrics(SM_CXEDGE), -2 * GetSystemMetrics(SM_CYEDGE));
            ++measured;
            const int width = needed.right - needed.left, height = needed.bottom - needed.top;
            char utf8[512] = {};
            WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
            const bool pseudo = language == "en@pseudo";
            // Every pseudo text went through the lookup ("Tarvik" is the name).
            if (pseudo && text[0] != L'[' && std::string(utf8) != "Tarvik")
                ADD_FAILURE() << "\"" << utf8 << "\" is shown without going through the lookup";
            if (width > room.right - room.left || height > room.bottom - room.top) {
                // The pseudo-language, 40 % longer than an English that fills some
                // controls to 95 %, shows the tight spots: printed, not failed.
                std::ostringstream& out = pseudo ? tight : clipped;
                out << language << ": \"" << utf8 << "\" is " << width << "x" << height << " px in "
                    << room.right - room.left << "x" << room.bottom - room.top << "\n";
            }
        }
        // The progress control tells the main dialog from the About box, which therefore does not
        // try to open itself again. SendMessageW waits until the About box has been measured and
        // ended, and only then is the main dialog ended.
        if (GetDlgItem(h, IDC_PROGRESS)) SendMessageW(h, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        dialog.EndDialog(IDCANCEL);
    });
    for (const std::string& code : languages) {
        language = code;
        // SetLanguage returns false for "C" and true for a language from the list, so a listed
        // language that fails to load stops the test here.
        ASSERT_EQ(kq308::i18n::SetLanguage(code), code != "C");
        const int before = measured;
        CKQ308UpdaterDlg dialog;
        g_app.m_pMainWnd = &dialog;
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        g_app.m_pMainWnd = nullptr;
        // 3 + 5 + 2 = 10 for each language. The difference is used because measured keeps growing
        // over the whole loop.
        EXPECT_EQ(measured - before, 10) << code << ": three labels, five buttons, the About box's label and button";
    }
    ui::test::SetDialogShownObserver(nullptr);
    kq308::i18n::SetLanguage("C");
    // Overflows of all languages are collected first, so one failure lists every clipped text with
    // its size and room.
    EXPECT_EQ(clipped.str(), "");
    std::cout << "tight spots:\n" << tight.str();
}

// Under a Chinese Windows (Wine with LANG=zh_CN.UTF-8: test
// windows.dialog_inprocess_zh_CN) the program picks Chinese at start-up, and
// texts reach the controls and the system menu intact through the ANSI code page.
TEST(DialogInProcess, ChineseUiLanguageGivesAChineseDialog) {
    if (kq308::SystemUiLanguage() != "zh_CN") GTEST_SKIP() << "the UI language is " << kq308::SystemUiLanguage();
    ASSERT_TRUE(AfxWinInit(0, nullptr));
    EXPECT_EQ(kq308::i18n::CurrentLanguage(), "zh_CN") << "chosen by AfxWinInit";
    EXPECT_EQ(kq308::i18n::ChooseLanguage(kq308::SystemUiLanguage()), "zh_CN") << "from the UI language alone";
    std::wstring caption, download, about;
    ui::test::SetDialogShownObserver([&](CDialog& dialog) {
        wchar_t text[256] = {};
        // The wide calls return UTF-16 whatever the ANSI code page, so a character lost on the way
        // into the control shows up. The buffer is reused, so each text is copied before the next
        // read.
        GetWindowTextW(dialog.m_hWnd, text, 256);
        caption = text;
        GetWindowTextW(GetDlgItem(dialog.m_hWnd, IDOK), text, 256);
        download = text;
        HMENU menu = ::GetSystemMenu(dialog.m_hWnd, FALSE);
        GetMenuStringW(menu, static_cast<UINT>(GetMenuItemCount(menu) - 1), text, 256, MF_BYPOSITION);
        about = text;
        dialog.EndDialog(IDCANCEL);
    });
    {
        CKQ308UpdaterDlg dialog;
        g_app.m_pMainWnd = &dialog;
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        g_app.m_pMainWnd = nullptr;
    }
    ui::test::SetDialogShownObserver(nullptr);
    kq308::i18n::SetLanguage("C");
    EXPECT_EQ(caption, L"\u4e0b\u8f7d 16k 0e8f/310d 8\u5b57\u8282");  // 下载 16k 0e8f/310d 8字节
    EXPECT_EQ(download, L"\u4e0b\u8f7d");                             // 下载
    EXPECT_EQ(about, L"\u5173\u4e8e Tarvik(&A)...");                  // 关于 Tarvik(&A)...
}

}  // namespace
