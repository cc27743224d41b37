// What Wine answers only inside the process that owns the window: the dialog
// font, the system menu, the icons; and the in-memory template's font fields.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/KQ308UpdaterDlg.h"
#include "res/DialogTemplate.h"
#include "ui/TestHooks.h"
#include "ui/win32/Win32DialogTemplate.h"

namespace {

CWinApp g_app;  // the dialog loads its icon through the application object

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
    Seen seen;
    ui::test::SetDialogShownObserver([&](CDialog& dialog) {
        HWND h = dialog.m_hWnd;
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(h, WM_GETFONT, 0, 0));
        seen.fontRead = font && GetObjectA(font, sizeof seen.font, &seen.font) != 0;
        HMENU menu = ::GetSystemMenu(h, FALSE);
        seen.menuCount = GetMenuItemCount(menu);
        char text[128] = {};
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
        if (seen.big && GetIconInfo(seen.big, &info)) {
            BITMAP bitmap{};
            GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
            seen.iconWidth = bitmap.bmWidth;
            if (info.hbmColor) DeleteObject(info.hbmColor);
            if (info.hbmMask) DeleteObject(info.hbmMask);
        }
        // The minimised window paints the icon itself.
        ShowWindow(h, SW_MINIMIZE);
        seen.paintedMinimised = IsIconic(h) && RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        dialog.EndDialog(IDCANCEL);
    });
    {
        CKQ308UpdaterDlg dialog;
        g_app.m_pMainWnd = &dialog;
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        g_app.m_pMainWnd = nullptr;
    }
    ui::test::SetDialogShownObserver(nullptr);

    ASSERT_TRUE(seen.fontRead);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(seen.font.lfHeight, -MulDiv(10, GetDeviceCaps(screen, LOGPIXELSY), 72));
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(seen.font.lfWeight, 400);
    EXPECT_FALSE(seen.font.lfItalic);

    EXPECT_TRUE(seen.hasClose) << "the system's own items come first";
    EXPECT_TRUE(seen.beforeLastState & MF_SEPARATOR);
    EXPECT_EQ(seen.lastItem, "About Tarvik(&A)...");
    EXPECT_EQ(seen.lastId, 0x0010u);

    ASSERT_NE(seen.big, nullptr);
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
        const std::vector<DWORD> storage = ui::win32::BuildDialogTemplate(*source);
        const auto* words = reinterpret_cast<const WORD*>(storage.data());
        ASSERT_EQ(words[0], 1);
        ASSERT_EQ(words[1], 0xFFFF);
        DWORD style = 0;
        std::memcpy(&style, &words[6], sizeof style);
        EXPECT_TRUE(style & DS_SETFONT) << e.id;
        EXPECT_EQ(words[8], e.items) << e.id;
        std::size_t at = 13;        // past cDlgItems, x, y, cx, cy
        EXPECT_EQ(words[at++], 0);  // menu
        EXPECT_EQ(words[at++], 0);  // class
        while (words[at++] != 0) {
        }  // caption
        EXPECT_EQ(words[at++], e.pointSize) << e.id;
        EXPECT_EQ(words[at++], e.weight) << e.id;
        const WORD italicAndCharset = words[at++];
        EXPECT_EQ(italicAndCharset & 0xFF, 0) << e.id;
        EXPECT_EQ(italicAndCharset >> 8, e.charset) << e.id;
    }
}

}  // namespace
