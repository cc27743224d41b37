// Templates 100 (About box) and 102 (main dialog).
#include "res/DialogTemplate.h"

#include "res/Resource.h"
#include "res/i18n/Tr.h"

namespace kq308::res {

namespace {
using namespace style;
using i18n::TrNoop;

// The table is constexpr, so it holds the English msgids; a lookup in the current language can
// only happen at run time. Moving a row changes the tab order. The buttons of the middle row must
// not overlap: "Save as..." ends at 160 + 69 = 229, Download runs from 236 to 305, Exit from 311
// to 380. OpenHexFile lacks kWsVisible and so starts hidden.
constexpr DialogItemTemplate kMainItems[] = {
    {IDOK, kClassButton, TrNoop("Download"), 0, 236, 35, 69, 19, kWsChild | kWsVisible | kWsTabStop | kBsDefPushButton,
     0},
    {IDCANCEL, kClassButton, TrNoop("Exit"), 0, 311, 35, 69, 19, kWsChild | kWsVisible | kWsTabStop | kBsPushButton, 0},
    // TRANSLATORS: the dialog keeps its size in every language: each label and
    // button must fit its control as the English does (the GUI test TextFit
    // measures them); prefer a short, usual term to a clipped one.
    {IDC_STATIC, kClassStatic, TrNoop("File Name:"), 0, 9, 16, 42, 8, kWsChild | kWsVisible | kWsGroup | kSsLeft, 0},
    {IDC_EDIT_FILENAME, kClassEdit, "", 0, 50, 13, 253, 13,
     kWsChild | kWsVisible | kWsBorder | kWsTabStop | kEsAutoHScroll, 0},
    {IDC_BUTTON_OPENBIN, kClassButton, TrNoop("OpenBinFile..."), 0, 312, 7, 68, 14,
     kWsChild | kWsVisible | kWsTabStop | kBsPushButton, 0},
    {IDC_STATIC, kClassStatic, TrNoop("Checksum:"), 0, 9, 38, 38, 8, kWsChild | kWsVisible | kWsGroup | kSsLeft, 0},
    {IDC_STATIC_CHECKSUM, kClassStatic, "0000", 0, 50, 38, 79, 12,
     kWsChild | kWsVisible | kWsGroup | kSsCenter | kSsCenterImage | kSsSunken, 0},
    {IDC_STATIC, kClassStatic, TrNoop("Progress:"), 0, 9, 70, 38, 8, kWsChild | kWsVisible | kWsGroup | kSsLeft, 0},
    {IDC_PROGRESS, kClassProgress, "Progress1", 0, 50, 68, 253, 14, kWsChild | kWsVisible | kWsBorder, 0},
    {IDC_STATIC_PERCENT, kClassStatic, "0%", 0, 274, 86, 58, 9, kWsChild | kWsVisible | kWsGroup | kSsLeft, 0},
    {IDC_BUTTON_OPENHEX, kClassButton, TrNoop("OpenHexFile"), 0, 326, 61, 50, 14, kWsChild | kWsTabStop | kBsPushButton,
     0},
    {IDC_BUTTON_SAVEAS, kClassButton, TrNoop("Save as..."), 0, 160, 35, 69, 19,
     kWsChild | kWsVisible | kWsTabStop | kBsPushButton, 0},
};

// The icon row has no text: its resource id, IDR_MAINFRAME, picks the image. OK ends at 178 + 50 =
// 228, which leaves 7 units to the dialog's right edge at 235.
constexpr DialogItemTemplate kAboutItems[] = {
    {IDC_STATIC, kClassStatic, "", IDR_MAINFRAME, 11, 17, 20, 20, kWsChild | kWsVisible | kSsIcon, 0},
    {IDC_STATIC, kClassStatic, "Tarvik", 0, 40, 10, 119, 8, kWsChild | kWsVisible | kWsGroup | kSsNoPrefix, 0},
    {IDOK, kClassButton, TrNoop("OK"), 0, 178, 7, 50, 14,
     kWsChild | kWsVisible | kWsGroup | kWsTabStop | kBsDefPushButton, 0},
};

// Each entry's span takes its length from the item array, so a new row needs no count changed
// here. Only the main dialog has kWsVisible.
constexpr DialogTemplate kTemplates[] = {
    {IDD_KQ308UPDATER_DIALOG, TrNoop("Download 16k 0e8f/310d 8bytes"), 0, 0, 441, 120,
     kWsPopup | kWsVisible | kWsCaption | kWsSysMenu | kDsModalFrame | kDsSetFont, kWsExAppWindow, 10, 400, false, 134,
     "SimSun", "DejaVu Sans", kMainItems},
    {IDD_ABOUTBOX, TrNoop("About Tarvik"), 0, 0, 235, 55,
     kWsPopup | kWsCaption | kWsSysMenu | kDsModalFrame | kDsSetFont, 0, 9, 0, false, 0, "MS Shell Dlg", "DejaVu Sans",
     kAboutItems},
};

}  // namespace

// The result points into the static table, so it stays valid and the caller must not free it. Id
// 100 passes over the first entry and matches the second; 101, a string's id, gives null.
const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate& t : kTemplates)
        if (t.id == id) return &t;
    return nullptr;
}

}  // namespace kq308::res
