#pragma once
// The Qt backend's window records: what an HWND points to on Linux.

#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "res/i18n/Tr.h"
#include "ui/CWnd.h"

struct HICON__ {
    QIcon icon;
};

struct HMENU__ {
    struct Item {
        UINT flags;
        UINT_PTR id;
        std::string text;
    };
    std::vector<Item> items;
};

enum class WindowKind { Dialog, Button, Edit, Static, Progress, Other };

struct HWND__ {
    QPointer<QWidget> widget;
    WindowKind kind = WindowKind::Other;
    int id = -1;
    HWND__* parent = nullptr;
    std::vector<HWND__*> children;  // creation (template) order
    CWnd* attached = nullptr;       // receives the window's messages
    std::unique_ptr<CWnd> wrapper;  // FromHandle's object when none is attached
    // Progress bar state in the Win32 units.
    int rangeLow = 0, rangeHigh = 100, pos = 0;
    // Dialog only.
    std::map<UINT_PTR, int> timers;  // our id -> Qt timer id
    HMENU__ systemMenu;
    std::unique_ptr<CMenu> systemMenuObject;
    HICON bigIcon = nullptr, smallIcon = nullptr;
    // The control that had the focus when it was disabled; Win32 leaves the
    // focus there, Qt moves it away, so it comes back on re-enabling.
    QPointer<QWidget> focusBeforeDisable;
    bool painting = false;
    QPainter* painter = nullptr;
};

namespace ui::qtbackend {

// Runs fn on the user-interface thread; the caller waits (as SendMessage does).
void RunOnUiThread(const std::function<void()>& fn);
// Sets up the calls from other threads; on the UI thread, once the toolkit exists.
void InitUiThreadCalls();
bool IsUiThread();
// Delivers a message to the window: its attached CWnd, else the class default.
LRESULT Deliver(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefaultProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
QWidget* WidgetOf(const CWnd* pWnd);
QString FromNarrow(const char* text);
std::string ToNarrow(const QString& text);
// The icon for an HICON (empty for null).
QIcon IconOf(HICON hIcon);
// Pops up the dialog's system menu at globalPos; the chosen item's command
// goes to the dialog as WM_SYSCOMMAND once the menu has closed.
void ShowSystemMenu(HWND dialog, QWidget* window, const QPoint& globalPos);
// The keys that open it: Alt+Space, and Shift+F10 as the Menu key does.
void InstallSystemMenuKeys(HWND dialog, QWidget* window);
// Gives edit boxes, progress bars and value labels the text of the label
// before them as their accessible name.
void NameControlsByTheirLabels(HWND dialog);
// Sets a static control's text, keeping it readable to assistive technologies.
void SetStaticText(QLabel* label, const QString& text);
// A dialog's system menu as it starts (and GetSystemMenu(TRUE) restores it).
// On Windows the system draws this menu in its own language; here we do.
inline HMENU__ DefaultSystemMenu() {
    return HMENU__{{{MF_STRING, SC_CLOSE, std::string(kq308::i18n::Tr("&Close")) + "\tAlt+F4"}}};
}

}  // namespace ui::qtbackend
